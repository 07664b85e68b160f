/*
 * Routes messages to a hook the window installs or, with no hook, to the error output as a journal
 * line; one mutex guards the stored hook, which showMessage copies before calling.
 */
#include "niceplanet/message_box.h"

#include "common/journal.h"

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
        // Copied under the lock so the hook, which waits until its box is closed, runs without
        // holding the mutex.
        hook = installedHook();
    }
    if (hook) {
        hook(kind, text);
        return;
    }
    if (kind == MessageKind::Warning) {
        logLine(stderr, LogPriority::Warning, "NicePlanet warning: " + text);
    } else {
        logLine(stderr, LogPriority::Notice, "NicePlanet: " + text);
    }
}

}  // namespace molvanta::niceplanet
