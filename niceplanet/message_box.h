#pragma once

#include <functional>
#include <string>

namespace molvanta::niceplanet {

enum class MessageKind { Information, Warning };

// Shows a message with one OK button and returns once it has been closed.
using MessageBoxHook = std::function<void(MessageKind kind, const std::string& text)>;

// The window installs its message box while it is up and removes it (an
// empty hook) when it goes; without one, messages go to the error output.
void setMessageBoxHook(MessageBoxHook hook);
void showMessage(MessageKind kind, const std::string& text);

}  // namespace molvanta::niceplanet
