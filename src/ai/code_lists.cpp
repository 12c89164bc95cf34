/*
 * Renders a list of codes as bracketed text and builds the ascending run between two inclusive
 * bounds, which comes out empty when the upper bound is below the lower.
 */
#include "ai/code_lists.hpp"

namespace zelmoro::ai {

std::string format_code_list(const std::vector<int>& codes) {
    std::string text = "[";
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(codes[i]);
    }
    text += "]";
    return text;
}

std::vector<int> code_range(int code_min, int code_max) {
    std::vector<int> codes;
    if (code_max >= code_min) codes.reserve(static_cast<std::size_t>(code_max - code_min + 1));
    for (int code = code_min; code <= code_max; ++code) codes.push_back(code);
    return codes;
}

}  // namespace zelmoro::ai
