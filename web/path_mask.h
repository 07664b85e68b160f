#pragma once

#include <string>
#include <string_view>

namespace molvanta::web {

// Matches text against a mask in which "*" stands for any run of characters;
// letters are compared without regard to case.
bool matchesMask(std::string_view text, std::string_view mask);

}  // namespace molvanta::web
