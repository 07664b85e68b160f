#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace molvanta::rest {

using Json = nlohmann::ordered_json;

enum class ParamType { Text, Number };

struct ParamInfo {
    std::string name;
    ParamType type;
};

// One argument taken from a URL segment: the literal "null", a text or a number.
using Argument = std::variant<std::monostate, std::string, double>;

// What a server method gives back: an object, or nothing (written as null).
using MethodResult = std::optional<Json>;

// Base of every server class; an instance lives for one call.
class ServerInstance {
public:
    virtual ~ServerInstance() = default;
};

struct MethodInfo {
    std::string name;
    std::vector<ParamInfo> params;
    std::function<MethodResult(ServerInstance&, const std::vector<Argument>&)> invoke;
};

// What the API description says of a class beyond names and types, kept by
// the folder that registers the class, in its callers' language.
struct ParamNote {
    std::string param;
    std::string description;
    std::vector<std::string> codes;  // values with a meaning of their own (operation codes)
};

struct MethodNote {
    std::string method;
    std::string summary;  // one line
    std::vector<ParamNote> params;
};

// An object a class's methods answer with at status 200, as a JSON Schema.
struct AnswerShape {
    std::string name;  // a schema name: letters and digits
    std::string description;
    Json schema;
};

struct ClassNotes {
    std::string description;
    std::vector<AnswerShape> answers;  // every shape a method of the class may answer, null aside
    std::vector<MethodNote> methods;

    const MethodNote* findMethod(std::string_view methodName) const;
};

struct ClassInfo {
    std::string name;
    std::function<std::unique_ptr<ServerInstance>()> create;
    std::vector<MethodInfo> methods;
    ClassNotes notes = {};

    const MethodInfo* findMethod(std::string_view methodName) const;
};

class ServerClassRegistry {
public:
    void registerClass(ClassInfo info);
    const ClassInfo* findClass(std::string_view className) const;
    const std::vector<ClassInfo>& classes() const { return classes_; }

private:
    std::vector<ClassInfo> classes_;
};

namespace detail {

template <class P>
P convertArgument(const Argument& arg);

template <>
inline std::string convertArgument<std::string>(const Argument& arg) {
    if (const auto* text = std::get_if<std::string>(&arg)) return *text;
    return {};
}

template <>
inline double convertArgument<double>(const Argument& arg) {
    if (const auto* number = std::get_if<double>(&arg)) return *number;
    return 0.0;
}

template <class P>
constexpr ParamType paramTypeOf() {
    return std::is_same_v<P, double> ? ParamType::Number : ParamType::Text;
}

}  // namespace detail

// Describes a member function of a server class as a REST method. Parameters
// are std::string (text) or double (number); a null argument arrives as the
// empty text or zero.
template <class T, class... P>
MethodInfo method(std::string name, MethodResult (T::*fn)(P...),
                  [[maybe_unused]] std::array<std::string, sizeof...(P)> paramNames) {
    static_assert((... && (std::is_same_v<P, std::string> || std::is_same_v<P, double>)));
    MethodInfo info;
    info.name = std::move(name);
    [[maybe_unused]] std::size_t i = 0;
    ((info.params.push_back({paramNames[i++], detail::paramTypeOf<P>()})), ...);
    info.invoke = [fn](ServerInstance& instance, const std::vector<Argument>& args) {
        auto& self = dynamic_cast<T&>(instance);
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return (self.*fn)(detail::convertArgument<P>(I < args.size() ? args[I] : Argument{})...);
        }(std::index_sequence_for<P...>{});
    };
    return info;
}

template <class T>
std::function<std::unique_ptr<ServerInstance>()> factory() {
    return [] { return std::make_unique<T>(); };
}

}  // namespace molvanta::rest
