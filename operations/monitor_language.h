#pragma once

#include <array>
#include <string_view>

namespace molvanta::operations {

// The languages of the monitor page, one message catalogue each in
// monitor/i18n/<tag>.json beside the executable. The first is the plant's
// and is shown to a browser that prefers none of the others.
inline constexpr std::array<std::string_view, 2> monitorLanguages{"pt-BR", "en"};

// The page's language for an Accept-Language header: its most preferred
// range that one of the languages matches, by the whole tag or by the
// language alone ("pt-PT" takes pt-BR, "en-US" takes en).
std::string_view monitorLanguage(std::string_view acceptLanguage);

}  // namespace molvanta::operations
