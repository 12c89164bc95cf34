/*
 * Text helpers that work on UTF-8 held in plain byte strings. The code point functions all step
 * through decode_at, which moves at least one byte even on malformed input, so their loops end on
 * any bytes. Validation, counting, cutting, repair, trimming and splitting differ only in what
 * they do with each decoded step. The case and search helpers below them work on bytes and change
 * or fold ASCII letters only.
 */
#include "core/text.hpp"

#include <algorithm>
#include <iterator>

namespace zelmoro::core {
namespace {

// Decodes one code point at `pos`; an invalid sequence yields one byte and false.
bool decode_at(std::string_view text, std::size_t pos, char32_t& cp, std::size_t& len) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) {
        cp = b0;
        len = 1;
        return true;
    }
    std::size_t need = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        need = 1;
        cp = b0 & 0x1F;
        // The smallest value that needs this many bytes. The check at the end uses it to refuse
        // overlong forms: C0 80 decodes to 0, below 0x80.
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        need = 2;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        need = 3;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        len = 1;
        return false;
    }
    // pos + need is the index of the last byte needed, so a sequence cut off by the end of the
    // text is refused before anything past it is read.
    if (pos + need >= text.size()) {
        len = 1;
        return false;
    }
    for (std::size_t i = 1; i <= need; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        if ((b & 0xC0) != 0x80) {
            len = 1;
            return false;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    len = need + 1;
    // Surrogates and values above 0x10FFFF are not characters, even when their bytes are well
    // formed.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        len = 1;
        return false;
    }
    return true;
}

// The characters Unicode counts as white space.
constexpr char32_t UNICODE_SPACES[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,
                                       0x1D,   0x1E,   0x1F,   0x20,   0x85,   0xA0,
                                       0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

bool is_unicode_space(char32_t cp) {
    if (cp >= 0x2000 && cp <= 0x200A) return true;
    return std::find(std::begin(UNICODE_SPACES), std::end(UNICODE_SPACES), cp) !=
           std::end(UNICODE_SPACES);
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    char32_t cp = 0;
    std::size_t len = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += len) {
        if (!decode_at(text, pos, cp, len)) return false;
    }
    return true;
}

// A malformed byte counts as one character, the same step utf8_prefix takes, so the two agree on
// any input.
std::size_t utf8_length(std::string_view text) {
    std::size_t count = 0;
    char32_t cp = 0;
    std::size_t len = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += len) {
        decode_at(text, pos, cp, len);
        ++count;
    }
    return count;
}

// Cuts only between decoded steps, so a valid character is never split; a count beyond the end
// returns the whole text.
std::string utf8_prefix(std::string_view text, std::size_t count) {
    char32_t cp = 0;
    std::size_t len = 0;
    std::size_t pos = 0;
    for (std::size_t taken = 0; pos < text.size() && taken < count; ++taken) {
        decode_at(text, pos, cp, len);
        pos += len;
    }
    return std::string(text.substr(0, pos));
}

std::string utf8_lossy(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    char32_t cp = 0;
    std::size_t len = 0;
    for (std::size_t pos = 0; pos < bytes.size(); pos += len) {
        if (decode_at(bytes, pos, cp, len)) {
            out.append(bytes.substr(pos, len));
        } else {
            // U+FFFD, once for each bad byte: a lone E2 82 becomes two of them. The result can
            // therefore be longer than the input.
            out.append("\xEF\xBF\xBD");
        }
    }
    return out;
}

std::string trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    char32_t cp = 0;
    std::size_t len = 0;
    while (begin < end && decode_at(text, begin, cp, len) && is_unicode_space(cp)) begin += len;
    // Walk back to the start of the last code point before testing it.
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        // The decoded character must end exactly at `end`. For a blank followed by a stray 80
        // byte, the walk back lands on the blank, but its length of 1 falls short, so trimming
        // stops and malformed bytes are kept.
        if (!decode_at(text, start, cp, len) || start + len != end || !is_unicode_space(cp)) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

// The fields are views into `text`, which must outlive them. `extra` adds separators of one ASCII
// character each. Neighbouring separators give no empty field: "a, b" with "," gives "a" and "b".
std::vector<std::string_view> split_fields(std::string_view text, std::string_view extra) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    char32_t cp = 0;
    std::size_t len = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += len) {
        const bool valid = decode_at(text, pos, cp, len);
        const bool separator =
            valid && (is_unicode_space(cp) ||
                      (cp < 0x80 && extra.find(static_cast<char>(cp)) != std::string_view::npos));
        if (!separator) continue;
        if (pos > start) fields.push_back(text.substr(start, pos - start));
        start = pos + len;
    }
    // The last field has no separator after it to push it in the loop.
    if (text.size() > start) fields.push_back(text.substr(start));
    return fields;
}

std::string to_lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Bytes of multi-byte characters are all 0x80 or above, so they never fall in this range
        // and stay intact.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string to_upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    // substr shortens itself to the text, so a text shorter than the prefix simply compares
    // unequal. An empty prefix matches everything.
    return text.substr(0, prefix.size()) == prefix;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    // Comparing sizes first is valid because ASCII folding keeps the length, and it spares two
    // copies.
    return a.size() == b.size() && to_lower_ascii(a) == to_lower_ascii(b);
}

// An empty list gives false, while an empty part is found in any text and gives true.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
    for (const auto part : parts) {
        if (contains(text, part)) return true;
    }
    return false;
}

}  // namespace zelmoro::core
