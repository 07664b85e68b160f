#pragma once

#include <optional>
#include <string>
#include <vector>

// Which server call sends an exchange of the integration log again.
namespace molvanta::operations {

// A server method with its arguments, as the ERP calls it.
struct ResendCall {
    std::string className;
    std::string methodName;
    std::vector<std::string> arguments;

    // "TServicosIndustrial/Produto/1001/I": what the monitor shows.
    std::string text() const;
    // The REST path of the call, every argument percent-encoded.
    std::string path() const;
};

// The call for a log row of `resource` with its `identifier` and `key`, as
// the server wrote them; nothing when no server method sends such an
// exchange (authentication, lookups, consultations) or when the row does not
// tell the call's arguments (an unknown verb, a key that is not the call's).
std::optional<ResendCall> resendCall(const std::string& resource, const std::string& identifier,
                                     const std::string& key);

// True when some exchanges of `resource` are sent by a server method.
bool resourceHasCalls(const std::string& resource);

}  // namespace molvanta::operations
