/*
 * Reads a template file from the executable's folder and replaces each "<#name ...>" tag with the
 * handler's text for that name.
 */
#include "web/page_producer.h"

#include "common/settings.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace molvanta::web {

std::string substituteTags(const std::string& text, const PageProducer::TagHandler& onTag) {
    std::string result;
    result.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
        const auto open = text.find("<#", pos);
        const auto close = open == std::string::npos ? std::string::npos : text.find('>', open + 2);
        // The loop ends when no further "<#" has a closing '>', and the rest is copied unchanged.
        if (close == std::string::npos) break;
        result.append(text, pos, open - pos);
        const auto inner = text.substr(open + 2, close - open - 2);
        // The name ends at the first space, tab or line break: "a<#host x>b" calls the handler
        // with "host" and gives "a", then its text, then "b".
        result += onTag(inner.substr(0, inner.find_first_of(" \t\r\n")));
        pos = close + 1;
    }
    result.append(text, pos);
    return result;
}

std::string PageProducer::content(const TagHandler& onTag) const {
    std::ifstream in(executableDir() / htmlFile_, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot open the template file \"" + htmlFile_.generic_string() + "\"");
    std::ostringstream text;
    text << in.rdbuf();
    return substituteTags(text.str(), onTag);
}

}  // namespace molvanta::web
