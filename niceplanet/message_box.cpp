#include "niceplanet/message_box.h"

#include <iostream>
#include <mutex>

namespace molvanta::niceplanet {

namespace {

std::mutex hookMutex;
MessageBoxHook& installedHook() {
    static MessageBoxHook hook;
    return hook;
}

}  // namespace

void setMessageBoxHook(MessageBoxHook hook) {
    std::lock_guard lock(hookMutex);
    installedHook() = std::move(hook);
}

void showMessage(MessageKind kind, const std::string& text) {
    MessageBoxHook hook;
    {
        std::lock_guard lock(hookMutex);
        hook = installedHook();
    }
    if (hook) {
        hook(kind, text);
        return;
    }
    std::cerr << (kind == MessageKind::Warning ? "NicePlanet warning: " : "NicePlanet: ") << text << std::endl;
}

}  // namespace molvanta::niceplanet
