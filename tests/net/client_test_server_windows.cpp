/*
 * Asks servers in another process for what the suite would otherwise get from in-process ones. The
 * three addresses come from one environment variable, and what a server received is fetched as
 * JSON from its /__seen route. Each RemoteServer notes at construction how many requests were
 * already listed, so requests() returns only what came after it.
 */
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "core/os/environment.hpp"
#include "core/text.hpp"
#include "net/client_test_server.hpp"
#include "net/http_client.hpp"

namespace zelmoro::testing {
namespace {

// "<origin> <proxy> <closed origin>", as zelmoro-http-test-server printed it.
std::vector<std::string> linux_side_addresses() {
    const auto servers = core::os::get_env("ZELMORO_TEST_HTTP_SERVERS");
    if (!servers) throw std::runtime_error("ZELMORO_TEST_HTTP_SERVERS is not set");
    std::istringstream words(*servers);
    std::vector<std::string> addresses(3);
    // A missing word makes the read fail, so fewer than three addresses throw; words after the
    // third are ignored.
    if (!(words >> addresses[0] >> addresses[1] >> addresses[2])) {
        throw std::runtime_error("ZELMORO_TEST_HTTP_SERVERS needs three addresses");
    }
    return addresses;
}

}  // namespace

// The first match wins, and an absent header reads the same as an empty one.
std::string SeenRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (core::iequals_ascii(key, name)) return value;
    }
    return {};
}

RemoteServer::RemoteServer(std::string origin) : origin_(std::move(origin)) {
    seen_before_ = all_seen().size();
}

std::vector<SeenRequest> RemoteServer::all_seen() const {
    // Through no proxy, whatever the test under way set up.
    net::ClientOptions direct;
    const auto reply = net::HttpClient(direct).get(url("/__seen"));
    if (reply.status != 200) throw std::runtime_error("cannot read " + url("/__seen"));
    std::vector<SeenRequest> seen;
    for (const auto& item : nlohmann::json::parse(reply.body)) {
        SeenRequest request{
            item.at("method"), item.at("path"), item.at("target"), item.at("body"), {}};
        for (const auto& header : item.at("headers"))
            request.headers.emplace_back(header[0], header[1]);
        seen.push_back(std::move(request));
    }
    return seen;
}

std::vector<SeenRequest> RemoteServer::requests() const {
    auto seen = all_seen();
    // With 7 requests listed at construction and 9 now, the last 2 stay. The min keeps the erase
    // within the list should it be shorter than that count.
    seen.erase(seen.begin(),
               seen.begin() + static_cast<std::ptrdiff_t>(std::min(seen_before_, seen.size())));
    return seen;
}

ClientTestServer::ClientTestServer() : RemoteServer(linux_side_addresses()[0]) {}

TestProxy::TestProxy() : server_(linux_side_addresses()[1]) {}

std::vector<std::string> TestProxy::targets() const {
    std::vector<std::string> targets;
    for (const auto& request : server_.requests()) targets.push_back(request.target);
    return targets;
}

std::string closed_origin() { return linux_side_addresses()[2]; }

}  // namespace zelmoro::testing
