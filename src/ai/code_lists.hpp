#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

// Small helpers on lists of codes shared by the statistics, prompts and messages.
namespace zelmoro::ai {

// Code -> count (or omission); a code never seen may be absent.
using CodeCounts = std::map<int, int>;

inline bool contains_code(const std::vector<int>& codes, int code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// "[1, 4, 7]"; "[]" for an empty list.
std::string format_code_list(const std::vector<int>& codes);

// The codes code_min..code_max, ascending.
std::vector<int> code_range(int code_min, int code_max);

}  // namespace zelmoro::ai
