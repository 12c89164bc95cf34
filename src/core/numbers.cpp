#include "core/numbers.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/text.hpp"

namespace zelmoro::core {

double round_to(double value, int decimals) {
    if (!std::isfinite(value)) return value;
    // glibc's printf rounds the exact binary value with ties to even.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    // Adding +0.0 turns a negative zero ("-0.00") into zero: no -0.0 is ever stored.
    return std::strtod(buf, nullptr) + 0.0;
}

double round_half_even(double value) { return std::nearbyint(value); }

std::string format_fixed(double value, int decimals) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

std::string format_amount(double value) {
    return format_fixed(value, value == std::trunc(value) ? 0 : 2);
}

std::string format_signed(double value) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%+.2f", value);
    // Zero, and a negative amount that rounds to it, print as +0.00.
    if (std::string_view(buf) == "-0.00") return "+0.00";
    return buf;
}

std::string format_general(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", value);
    return buf;
}

std::string format_real_shortest(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Shortest round-trip digits, written the way the stored files and messages expect:
    // plain notation for moderate magnitudes, always with a decimal point.
    char digits[64];
    auto [end, ec] =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::scientific);
    (void)ec;
    std::string sci(digits, end);
    const auto epos = sci.find('e');
    const int exponent = std::atoi(sci.c_str() + epos + 1);
    if (exponent < -4 || exponent >= 16) {
        std::string mantissa = sci.substr(0, epos);
        char exp_buf[16];
        std::snprintf(exp_buf, sizeof exp_buf, "e%c%02d", exponent < 0 ? '-' : '+',
                      std::abs(exponent));
        return mantissa + exp_buf;
    }
    auto [fend, fec] =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed);
    (void)fec;
    std::string fixed(digits, fend);
    if (fixed.find('.') == std::string::npos) fixed += ".0";
    return fixed;
}

std::optional<long long> parse_whole_number(std::string_view text) {
    const std::string t = trim(text);
    if (t.empty()) return std::nullopt;
    std::string_view v = t;
    if (v.front() == '+') v.remove_prefix(1);
    long long out = 0;
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (ec != std::errc{} || ptr != v.data() + v.size()) return std::nullopt;
    return out;
}

std::optional<double> parse_real(std::string_view text) {
    const std::string t = trim(text);
    if (t.empty()) return std::nullopt;
    std::string_view v = t;
    // from_chars takes no plus sign; one may lead, but never before another sign.
    if (v.front() == '+') {
        v.remove_prefix(1);
        if (v.empty() || v.front() == '+' || v.front() == '-') return std::nullopt;
    }
    double out = 0;
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (ec != std::errc{} || ptr != v.data() + v.size()) return std::nullopt;
    return out;
}

}  // namespace zelmoro::core
