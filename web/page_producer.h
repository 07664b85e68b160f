#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace molvanta::web {

// A page made from a template file in which every tag "<#name params>" is
// replaced by the text the tag handler gives for its name. The file is read
// at every call, so edits show at once.
class PageProducer {
public:
    using TagHandler = std::function<std::string(const std::string& tagName)>;

    explicit PageProducer(std::filesystem::path htmlFile) : htmlFile_(std::move(htmlFile)) {}

    const std::filesystem::path& htmlFile() const { return htmlFile_; }
    // Throws when the template cannot be read.
    std::string content(const TagHandler& onTag) const;

private:
    std::filesystem::path htmlFile_;  // relative to the executable's folder
};

// The template text with every tag replaced; an unterminated tag is kept as it stands.
std::string substituteTags(const std::string& text, const PageProducer::TagHandler& onTag);

}  // namespace molvanta::web
