/*
 * Converts JSON values to and from text, numbers and booleans, reporting unusable input as an
 * absent result rather than an exception. Text coming in is scanned for nesting depth first and
 * only then handed to the library's parser, since the recursive writer and comparison here rely on
 * documents being shallow. Text going out in the indented form is appended piece by piece to one
 * string, and the library's dump takes over whenever the local writer meets a kind of value it
 * does not handle. The member lookups check that they were given an object, then pass the value
 * found to the same conversions that serve free-standing values.
 */
#include "core/json_value.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/numbers.hpp"

namespace zelmoro::core {
namespace {

// Deeper documents are refused before parsing: writing or comparing them recurses.
constexpr int MAX_JSON_DEPTH = 512;

// Counts open brackets outside strings in one pass, without recursion and without judging whether
// the text is valid JSON. Malformed text may pass, because parse_json hands it to the parser next.
bool nesting_within_limit(std::string_view text) {
    int depth = 0;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    for (const char* at = begin; at != end;) {
        const char c = *at++;
        if (c == '"') {
            // To the quote that ends the string: one after an even run of backslashes.
            for (;;) {
                const auto* quote = static_cast<const char*>(
                    std::memchr(at, '"', static_cast<std::size_t>(end - at)));
                // An unterminated string hides everything after it, so no further bracket can
                // count; the parser then rejects the text.
                if (quote == nullptr) return true;
                // Walks back over the backslashes before the quote. It cannot run past the start
                // of the text: the string's opening quote, or an escaped quote already passed,
                // stops it. In \" the run is 1, odd, so the string goes on; in \\" it is 2, even,
                // so the string ends.
                const char* run = quote;
                while (run[-1] == '\\') --run;
                at = quote + 1;
                if ((quote - run) % 2 == 0) break;
            }
        } else if (c == '[' || c == '{') {
            // Depth 512 is still accepted; the 513th open bracket refuses the document.
            if (++depth > MAX_JSON_DEPTH) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

// Reads an integer in the type it is stored in before converting, so an unsigned value above
// INT64_MAX does not turn negative. Integers beyond 2^53 may be rounded to the nearest double.
double number_of(const Json& v) {
    if (v.is_number_integer()) {
        return v.is_number_unsigned() ? static_cast<double>(v.get<std::uint64_t>())
                                      : static_cast<double>(v.get<std::int64_t>());
    }
    return v.get<double>();
}

// Whether `text` goes into a JSON string as it stands: well-formed UTF-8 (the sequences of the
// Unicode standard's table 3-7) with no quote, backslash or control character to escape.
bool writes_as_is(std::string_view text) {
    // Bytes are compared as unsigned: with a signed char, those from 0x80 up would be negative and
    // pass for ASCII.
    const auto* at = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = at + text.size();
    while (at != end) {
        const unsigned char lead = *at;
        if (lead < 0x80) {
            if (lead < 0x20 || lead == '"' || lead == '\\') return false;
            ++at;
            continue;
        }
        std::ptrdiff_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // the second byte's range
        // Leads 0xC0 and 0xC1 could only begin overlong forms, and 0x80 to 0xBF are continuation
        // bytes without a lead; both end up in the final else.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;   // no overlong form
            if (lead == 0xED) high = 0x9F;  // no surrogate
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;   // no overlong form
            if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
        } else {
            return false;
        }
        // The length is checked first, so a sequence cut off at the end of the text is refused
        // without reading beyond it. For C3 A9 the length is 2 and A9 lies within 80 to BF, so it
        // passes.
        if (end - at < length || at[1] < low || at[1] > high) return false;
        for (std::ptrdiff_t k = 2; k < length; ++k) {
            if (at[k] < 0x80 || at[k] > 0xBF) return false;
        }
        at += length;
    }
    return true;
}

}  // namespace

// Both branches give the same form of output; the check only decides whether the text can be
// appended directly or needs a temporary Json. In the second case invalid bytes become the
// replacement character instead of raising an exception.
void append_json_text(std::string& out, std::string_view text) {
    if (!writes_as_is(text)) {
        out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

// JSON has no spelling for infinity or NaN, hence null. A whole real keeps its fraction, 1.0 being
// written as "1.0", so it is read back as a real and not as an integer.
void append_json_real(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // The library's own shortest form, which its dump writes.
    std::array<char, 64> digits{};
    const char* end =
        nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), value);
    out.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

namespace {

// The library's indented dump, byte for byte, without its character-by-character escaping of
// text that needs none: a day file is mostly such text and is written whole at every change.
// Anything else (text to escape or to repair, numbers) is written by the library itself.
class PrettyWriter {
public:
    // Keeps a reference, so the string must outlive the writer. Output is appended after whatever
    // the string already holds.
    explicit PrettyWriter(std::string& out) : out_(out) {}

    // False on a kind of value the library writes in its own way (binary, discarded).
    bool write(const Json& value, std::size_t indent) {
        switch (value.type()) {
            case Json::value_t::object:
                return write_object(value, indent);
            case Json::value_t::array:
                return write_array(value, indent);
            case Json::value_t::string:
                write_text(value.get_ref<const std::string&>());
                return true;
            case Json::value_t::boolean:
                out_ += value.get<bool>() ? "true" : "false";
                return true;
            case Json::value_t::null:
                out_ += "null";
                return true;
            case Json::value_t::number_integer:
                write_whole(value.get<std::int64_t>());
                return true;
            case Json::value_t::number_unsigned:
                write_whole(value.get<std::uint64_t>());
                return true;
            case Json::value_t::number_float:
                write_real(value.get<double>());
                return true;
            // Text written before such a value was reached stays in the output, so a caller that
            // gets false has to discard it.
            case Json::value_t::binary:
            case Json::value_t::discarded:
                break;
        }
        return false;
    }

private:
    static constexpr std::size_t INDENT_STEP = 2;

    // The indent is that of the line holding the opening brace: members go two spaces deeper and
    // the closing brace returns to it. An empty object stays on one line, as in the library's
    // dump.
    bool write_object(const Json& object, std::size_t indent) {
        if (object.empty()) {
            out_ += "{}";
            return true;
        }
        out_ += "{\n";
        bool first = true;
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!first) out_ += ",\n";
            first = false;
            out_.append(indent + INDENT_STEP, ' ');
            write_text(it.key());
            out_ += ": ";
            if (!write(it.value(), indent + INDENT_STEP)) return false;
        }
        out_ += '\n';
        out_.append(indent, ' ');
        out_ += '}';
        return true;
    }

    bool write_array(const Json& array, std::size_t indent) {
        if (array.empty()) {
            out_ += "[]";
            return true;
        }
        out_ += "[\n";
        bool first = true;
        for (const auto& element : array) {
            if (!first) out_ += ",\n";
            first = false;
            out_.append(indent + INDENT_STEP, ' ');
            if (!write(element, indent + INDENT_STEP)) return false;
        }
        out_ += '\n';
        out_.append(indent, ' ');
        out_ += ']';
        return true;
    }

    void write_text(const std::string& text) { append_json_text(out_, text); }

    // Serves signed and unsigned 64-bit values. The longest, such as -9223372036854775808, take 20
    // characters, so 24 always suffice.
    template <typename Whole>
    void write_whole(Whole value) {
        std::array<char, 24> digits{};
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
        out_.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
    }

    void write_real(double value) { append_json_real(out_, value); }

    std::string& out_;
};

}  // namespace

// Null and booleans come out as None, True and False, unlike the spelling in the dumps.
// json_text_member turns null away before calling this, so there it means absent.
std::string json_as_text(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string:
            return value.get<std::string>();
        case Json::value_t::number_integer:
            return std::to_string(value.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return std::to_string(value.get<std::uint64_t>());
        case Json::value_t::number_float:
            return format_real_shortest(value.get<double>());
        case Json::value_t::null:
            return "None";
        case Json::value_t::boolean:
            return value.get<bool>() ? "True" : "False";
        default:
            return dump_json_compact(value);
    }
}

std::optional<long long> json_to_whole(const Json& value) {
    if (value.is_number_integer()) {
        // A larger unsigned value would wrap to a negative number when read as signed.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // The bound lies just under 2^63, about 9.223e18, because casting a double outside the
        // range of long long is undefined. Below it the fraction is dropped: -2.7 gives -2.
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
        return static_cast<long long>(std::trunc(d));
    }
    if (value.is_string()) return parse_whole_number(value.get_ref<const std::string&>());
    return std::nullopt;
}

std::optional<double> json_to_real(const Json& value) {
    if (value.is_number()) return number_of(value);
    if (value.is_string()) return parse_real(value.get_ref<const std::string&>());
    return std::nullopt;
}

// The pointer refers into the object and lasts only until the object is changed or destroyed;
// adding a member may move the others. A member that holds null gives a valid pointer to that
// null.
const Json* json_member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Strings are judged by length alone, so "0" and "false" are true.
bool json_truthy(const Json& value) {
    switch (value.type()) {
        case Json::value_t::boolean:
            return value.get<bool>();
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return value.get<double>() != 0.0;
        case Json::value_t::string:
            return !value.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object:
            return !value.empty();
        default:
            return false;
    }
}

std::optional<std::string> json_text_member(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return json_as_text(*it);
}

std::optional<long long> json_whole_member(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    return json_to_whole(*it);
}

std::optional<double> json_real_member(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    return json_to_real(*it);
}

// The depth check has to come first, before the parser builds anything. The text null is valid and
// gives a present value holding JSON null, which differs from an absent result.
std::optional<Json> parse_json(std::string_view text) {
    if (!nesting_within_limit(text)) return std::nullopt;
    Json parsed = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

// When the writer gives up, its partial text is dropped and the library starts again from the
// whole value.
std::string dump_json_pretty(const Json& value) {
    std::string out;
    if (PrettyWriter(out).write(value, 0)) return out;
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string dump_json_compact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool json_values_equal(const Json& a, const Json& b) {
    if (a.is_number() && b.is_number()) {
        if (a.is_number_integer() && b.is_number_integer()) {
            // Values above INT64_MAX are set apart because a signed read would make 2^64 - 1 equal
            // to -1. Two integers are never compared as doubles, which would make 9007199254740993
            // and 9007199254740992 equal.
            const bool a_huge = a.is_number_unsigned() &&
                                a.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX);
            const bool b_huge = b.is_number_unsigned() &&
                                b.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX);
            if (a_huge || b_huge)
                return a_huge && b_huge && a.get<std::uint64_t>() == b.get<std::uint64_t>();
            return a.get<std::int64_t>() == b.get<std::int64_t>();
        }
        return number_of(a) == number_of(b);
    }
    // Must follow the number branch, since signed, unsigned and real numbers have different types
    // yet may be equal.
    if (a.type() != b.type()) return false;
    if (a.is_object()) {
        // Keys are distinct within an object, so equal sizes plus every key of a found in b mean
        // the same set of keys, whatever their order.
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            auto other = b.find(it.key());
            if (other == b.end() || !json_values_equal(*it, *other)) return false;
        }
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!json_values_equal(a[i], b[i])) return false;
        }
        return true;
    }
    return a == b;
}

}  // namespace zelmoro::core
