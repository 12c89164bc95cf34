#include "net/url_encoding.hpp"

namespace zelmoro::net {

std::string url_encode(std::string_view text) {
    constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                                byte == '_' || byte == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += HEX[byte >> 4];
            out += HEX[byte & 0xF];
        }
    }
    return out;
}

namespace {

std::string _form_part(std::string_view text, FormSpace space) {
    std::string encoded = url_encode(text);
    if (space != FormSpace::plus) {
        return encoded;
    }
    std::string out;
    out.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded.compare(i, 3, "%20") == 0) {
            out += '+';
            i += 2;
        } else {
            out += encoded[i];
        }
    }
    return out;
}

}  // namespace

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields,
                        FormSpace space) {
    std::string out;
    for (const auto& [key, value] : fields) {
        if (!out.empty()) {
            out += '&';
        }
        out += _form_part(key, space);
        out += '=';
        out += _form_part(value, space);
    }
    return out;
}

std::string with_query(std::string_view url,
                       const std::vector<std::pair<std::string, std::string>>& fields,
                       FormSpace space) {
    std::string out(url);
    if (fields.empty()) {
        return out;
    }
    out += out.find('?') == std::string::npos ? '?' : '&';
    out += form_encode(fields, space);
    return out;
}

std::string join_base_path(std::string_view base, std::string_view path) {
    while (!base.empty() && base.back() == '/') {
        base.remove_suffix(1);
    }
    std::string out(base);
    out += path;
    return out;
}

bool has_http_scheme(std::string_view address) {
    return address.starts_with("http://") || address.starts_with("https://");
}

std::string with_https_scheme(std::string_view address) {
    if (address.empty() || has_http_scheme(address)) return std::string(address);
    return "https://" + std::string(address);
}

}  // namespace zelmoro::net
