#pragma once

#include "web/web_request.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace molvanta::web {

// Serves the files under a root folder whose extension is in the served
// table, except those under "templates". Only GET and HEAD are considered.
class WebFileDispatcher {
public:
    // Runs with the full file name before a claimed file is looked up.
    using BeforeDispatch = std::function<void(const std::filesystem::path& fileName)>;

    WebFileDispatcher(std::filesystem::path root, BeforeDispatch beforeDispatch);

    // The answer for a claimed request; nothing when the request is not one
    // of this dispatcher's.
    std::optional<WebResponse> dispatch(const WebRequest& request) const;

    // The file under the root that a request path names, or nothing when the
    // path has no served extension, fails the folder rules or leaves the root.
    std::optional<std::filesystem::path> fileFor(std::string_view path) const;

private:
    WebResponse serve(const WebRequest& request, const std::filesystem::path& file) const;

    std::filesystem::path root_;
    BeforeDispatch beforeDispatch_;
};

// The content type of a served extension (without the dot, any case), or "".
std::string contentTypeForExtension(std::string_view extension);

}  // namespace molvanta::web
