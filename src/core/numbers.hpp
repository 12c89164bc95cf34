#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelmoro::core {

// Correct rounding of the exact binary value, exact ties to even (2.675 -> 2.67); a result
// of zero is always +0.0.
double round_to(double value, int decimals);

// Nearest whole number, exact halves to the even neighbour (2.5 -> 2).
double round_half_even(double value);

// "%.Nf"
std::string format_fixed(double value, int decimals = 2);
// Whole amounts without decimals, others with two: what stakes and sums of money read as.
std::string format_amount(double value);
// "%+.2f": zero (negative zero and -0.004 included) prints +0.00
std::string format_signed(double value);
// "%g": shortest general form, six significant digits
std::string format_general(double value);
// Shortest text that reads back as the same double, always with a decimal point or exponent
// (1.0 -> "1.0", 0.1 -> "0.1").
std::string format_real_shortest(double value);

// Whole number or real from text, the whole text (surrounding blanks allowed).
std::optional<long long> parse_whole_number(std::string_view text);
std::optional<double> parse_real(std::string_view text);

}  // namespace zelmoro::core
