/*
 * Registers one route for each server behaviour an HTTP client has to cope with: plain answers,
 * delays, errors, broken transfers, redirects, large bodies and cookies. Each reply is
 * recognisable by its body or status, so a test can tell how far the client got. Routes that send
 * in pieces keep their progress inside the provider lambda, separately for each response.
 */
#include "net/client_test_routes.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace zelmoro::testing {

void add_client_test_routes(LoopbackServer& server) {
    server.http().get("/hello", [](const http::Request& req, http::Response& res) {
        res.set_header("X-Answer", "42");
        res.set_content("hello " + req.get_param_value("name"), "text/plain");
    });
    server.http().post("/echo", [](const http::Request& req, http::Response& res) {
        res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
    });
    server.http().get("/slow", [&server](const http::Request&, http::Response& res) {
        // Waits up to 30 seconds unless the server releases its waiters, so a test need not last
        // that long after its client has given up.
        server.wait_or_release(30);
        res.set_content("late", "text/plain");
    });
    // Six bytes, one every 300 ms: slow overall, yet never silent for long (a type the
    // server does not compress, or it would hold the bytes back until the end).
    server.http().get("/trickle", [](const http::Request&, http::Response& res) {
        res.set_chunked_content_provider(
            "application/octet-stream", [sent = 0](std::size_t, http::DataSink& sink) mutable {
                // The seventh call ends the body, after 6 x 300 ms = 1.8 s. A limit on silence
                // above 300 ms lets it pass, while a limit on the whole transfer below 1.8 s stops
                // it.
                if (sent == 6) {
                    sink.done();
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                ++sent;
                return sink.write("x", 1);
            });
    });
    server.http().get("/broken", [](const http::Request&, http::Response& res) {
        res.status = 500;
        res.set_content("<html><body>Internal Server Error</body></html>", "text/html");
    });
    // Announces 64 bytes, sends 10 and drops the connection.
    server.http().get("/cut", [](const http::Request&, http::Response& res) {
        res.set_content_provider(64, "text/plain",
                                 [](std::size_t, std::size_t, http::DataSink& sink) {
                                     sink.write("0123456789", 10);
                                     return false;
                                 });
    });
    server.http().get("/old", [](const http::Request&, http::Response& res) {
        // A client that follows the redirect with its query intact receives "hello moved".
        res.set_redirect("/hello?name=moved");
    });
    // Redirects to itself without end, so the client's own redirect limit has to stop it.
    server.http().get("/loop",
                      [](const http::Request&, http::Response& res) { res.set_redirect("/loop"); });
    server.http().get("/bytes", [](const http::Request& req, http::Response& res) {
        const auto size = std::stoul(req.get_param_value("n"));
        if (req.has_param("chunked")) {
            // No Content-Length: the cap must hold while reading.
            res.set_chunked_content_provider(
                "text/plain",
                [size, sent = std::size_t{0}](std::size_t, http::DataSink& sink) mutable {
                    // Blocks hold at most 64 KiB: n=100000 is sent as 65536 and then 34464 bytes.
                    // For n=0 the write is skipped, since a zero-length chunk is the end mark in
                    // chunked coding, and done() alone closes the body.
                    const std::string block(std::min<std::size_t>(64 * 1024, size - sent), 'x');
                    sent += block.size();
                    if (!block.empty() && !sink.write(block.data(), block.size())) {
                        return false;
                    }
                    if (sent >= size) {
                        sink.done();
                    }
                    return true;
                });
        } else {
            res.set_content(std::string(size, 'y'), "text/plain");
        }
    });
    server.http().get("/cookies", [](const http::Request& req, http::Response& res) {
        if (req.has_param("set")) {
            res.set_header("Set-Cookie", req.get_param_value("set") + "; Path=/");
        }
        // Echoes the cookies that came with this request, so one set just above shows up in the
        // next request's answer at the earliest.
        res.set_content(req.get_header_value("Cookie"), "text/plain");
    });
}

}  // namespace zelmoro::testing
