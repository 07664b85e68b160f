#include "rest/server_class.h"

#include <stdexcept>

namespace molvanta::rest {

// Names are matched exactly, letter case included: callers use the names
// as registered, and a case-blind match could make two classes collide.
const MethodInfo* ClassInfo::findMethod(std::string_view methodName) const {
    for (const auto& info : methods) {
        if (info.name == methodName) return &info;
    }
    return nullptr;
}

const MethodNote* ClassNotes::findMethod(std::string_view methodName) const {
    for (const auto& note : methods) {
        if (note.method == methodName) return &note;
    }
    return nullptr;
}

void ServerClassRegistry::registerClass(ClassInfo info) {
    if (info.name.empty() || !info.create) {
        throw std::invalid_argument("A server class needs a name and a factory");
    }
    if (findClass(info.name) != nullptr) {
        throw std::invalid_argument("Server class " + info.name + " is already registered");
    }
    classes_.push_back(std::move(info));
}

const ClassInfo* ServerClassRegistry::findClass(std::string_view className) const {
    for (const auto& info : classes_) {
        if (info.name == className) return &info;
    }
    return nullptr;
}

}  // namespace molvanta::rest
