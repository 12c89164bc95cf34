/*
 * Turns a socket's byte stream into HTTP message parts. Reader's methods take what they need from
 * one buffer and call fill() when it runs short, so surplus bytes wait for the next call. The two
 * free functions build on that: one parses the fields of a head that read_head() returned, the
 * other joins chunks into a body.
 */
#include "support/http_wire.hpp"

#include <exception>

namespace zelmoro::testing::http {

namespace {

// How often a waiting reader looks whether its side is stopping.
constexpr int STOP_CHECK_MS = 50;
constexpr std::size_t HEAD_LIMIT = 64 * 1024;

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

bool Reader::read_head(std::string& head) {
    for (;;) {
        if (const auto end = buffer_.find("\r\n\r\n"); end != std::string::npos) {
            // Keeps the first of the two line ends, so the last field also ends in "\r\n" as
            // parse_fields() expects.
            head = buffer_.substr(0, end + 2);
            buffer_.erase(0, end + 4);
            return true;
        }
        if (buffer_.size() > HEAD_LIMIT || !fill()) return false;
    }
}

// Takes nothing until all the bytes are there, and appends to out, which lets read_chunked_body()
// gather its chunks in one string.
bool Reader::read_exactly(std::size_t size, std::string& out) {
    while (buffer_.size() < size) {
        if (!fill()) return false;
    }
    out.append(buffer_, 0, size);
    buffer_.erase(0, size);
    return true;
}

bool Reader::read_line(std::string& line) {
    for (;;) {
        if (const auto end = buffer_.find("\r\n"); end != std::string::npos) {
            line = buffer_.substr(0, end);
            buffer_.erase(0, end + 2);
            return true;
        }
        if (buffer_.size() > HEAD_LIMIT || !fill()) return false;
    }
}

bool Reader::read_to_end(std::string& out) {
    while (fill()) {
    }
    out += buffer_;
    buffer_.clear();
    // fill() also fails on silence, errors and stopping; only the peer's orderly close makes the
    // body whole.
    return ended_;
}

bool Reader::fill() {
    // The limit applies to one call and starts anew after data arrives: 5000 ms allows 100 waits
    // of 50 ms.
    for (int waited = 0; waited < limit_ms_; waited += STOP_CHECK_MS) {
        if (stopping_ || ended_) return false;
        const auto wait = socket_.wait_readable(STOP_CHECK_MS);
        if (wait == TcpSocket::Wait::failed) return false;
        if (wait == TcpSocket::Wait::timeout) continue;
        char chunk[16384];
        const long got = socket_.receive(chunk, sizeof chunk);
        if (got < 0) return false;
        if (got == 0) {
            ended_ = true;
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(got));
        return true;
    }
    return false;
}

bool parse_fields(const std::string& head, std::size_t line_end, Headers& fields) {
    while (line_end + 2 < head.size()) {
        const auto start = line_end + 2;
        line_end = head.find("\r\n", start);
        const auto field = head.substr(start, line_end - start);
        const auto colon = field.find(':');
        if (colon == std::string::npos || colon == 0) return false;
        fields.emplace(field.substr(0, colon), trimmed(field.substr(colon + 1)));
    }
    return true;
}

bool read_chunked_body(Reader& reader, std::string& body) {
    for (;;) {
        std::string size_line;
        if (!reader.read_line(size_line)) return false;
        std::size_t size = 0;
        try {
            // Parsing stops at the first non-hexadecimal character, so "1a;name=x" gives 26 and
            // the chunk extension is ignored.
            size = std::stoul(size_line, nullptr, 16);
        } catch (const std::exception&) {
            return false;
        }
        if (size == 0) {
            // Trailer fields, up to the blank line.
            for (std::string trailer; reader.read_line(trailer);) {
                if (trailer.empty()) return true;
            }
            return false;
        }
        // Each chunk's data is followed by a line end that is not part of the body.
        std::string crlf;
        if (!reader.read_exactly(size, body) || !reader.read_exactly(2, crlf)) return false;
    }
}

}  // namespace zelmoro::testing::http
