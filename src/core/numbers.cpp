#include "core/numbers.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>

#include "core/text.hpp"

namespace zelmoro::core {

namespace {

// The whole number nearest to value × 10^decimals, when the product's own rounding error cannot
// change which one that is: far enough from a half, and small enough to be exact.
std::optional<double> scaled_nearest(double value, int decimals) {
    static constexpr double POWERS[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    if (decimals < 0 || decimals >= static_cast<int>(std::size(POWERS))) return std::nullopt;
    const double scaled = value * POWERS[decimals];  // within |scaled| × 2^-53 of the exact one
    if (!(std::fabs(scaled) < 0x1p52)) return std::nullopt;
    const double distance_to_half = std::fabs(std::fabs(scaled - std::trunc(scaled)) - 0.5);
    if (distance_to_half <= std::fabs(scaled) * 0x1p-50) return std::nullopt;
    return std::nearbyint(scaled);
}

// `scaled`, a whole number of 10^-decimals, written with its point: what printf writes of the
// value it was scaled from, once scaled_nearest has said which whole number that is.
std::string fixed_from_scaled(double scaled, int decimals, bool negative) {
    auto units = static_cast<unsigned long long>(std::fabs(scaled));
    char reversed[32];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + units % 10);
        units /= 10;
    } while (units != 0);
    while (count <= decimals) reversed[count++] = '0';
    std::string text;
    if (negative) text += '-';
    for (int i = count - 1; i >= 0; --i) {
        text += reversed[i];
        if (i == decimals && decimals > 0) text += '.';
    }
    return text;
}

}  // namespace

double round_to(double value, int decimals) {
    if (!std::isfinite(value)) return value;
    // n / 10^d is the double nearest to the decimal n·10^-d, which is what printing and parsing
    // back would give; only values near a tie need the exact decimal expansion.
    if (const auto nearest = scaled_nearest(value, decimals)) {
        static constexpr double POWERS[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
        return *nearest / POWERS[decimals] + 0.0;
    }
    // glibc's printf rounds the exact binary value with ties to even.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    // Adding +0.0 turns a negative zero ("-0.00") into zero: no -0.0 is ever stored.
    return std::strtod(buf, nullptr) + 0.0;
}

double round_half_even(double value) { return std::nearbyint(value); }

std::string format_fixed(double value, int decimals) {
    // What printf's "%.*f" writes, without printf's cost: a replay writes several amounts a bet.
    // An amount is mostly a whole number of cents away from a tie: its digits are those of the
    // nearest whole number; otherwise std::to_chars, which the standard defines as printf's
    // output. Not a number and infinities are left to printf, whose spelling of them differs
    // between systems.
    if (const auto nearest = scaled_nearest(value, decimals)) {
        return fixed_from_scaled(*nearest, decimals, std::signbit(value));
    }
    char buf[512];
    if (decimals >= 0 && std::isfinite(value)) {
        const auto [end, ec] =
            std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
        if (ec == std::errc{}) return std::string(buf, end);
    }
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

std::string format_amount(double value) {
    return format_fixed(value, value == std::trunc(value) ? 0 : 2);
}

std::string format_signed(double value) {
    std::string text = format_fixed(value, 2);
    // Zero, and a negative amount that rounds to it, print as +0.00.
    if (text == "-0.00") return "+0.00";
    if (text.front() != '-') text.insert(text.begin(), '+');
    return text;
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
