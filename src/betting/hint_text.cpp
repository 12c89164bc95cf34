/*
 * Joins codes with commas and passes a status on only when it contains one of the caller's
 * markers; an empty result lets the caller show its own text.
 */
#include "betting/hint_text.hpp"

#include "core/text.hpp"

namespace zelmoro::betting {

namespace {
constexpr std::size_t HINT_WIDTH = 72;
}

std::string join_codes(const std::vector<int>& codes) {
    std::string out;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // An empty list gives an empty string.
        if (i > 0) {
            out += ',';
        }
        out += std::to_string(codes[i]);
    }
    return out;
}

std::string marked_status(std::string_view status,
                          std::initializer_list<std::string_view> markers) {
    if (!core::contains_any(status, markers)) {
        return {};
    }
    return core::utf8_prefix(status, HINT_WIDTH);
}

}  // namespace zelmoro::betting
