#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// Small text helpers the strategy hints and the engine's messages share.
namespace zelmoro::betting {

// "2,5,8"
std::string join_codes(const std::vector<int>& codes);

// The status text cut to the panel's width when it carries a marker, else empty.
std::string marked_status(std::string_view status, std::initializer_list<std::string_view> markers);

}  // namespace zelmoro::betting
