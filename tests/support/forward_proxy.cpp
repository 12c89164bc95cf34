#include "forward_proxy.hpp"

namespace zelmoro::testing {

namespace {

void _forward(const httplib::Request& req, httplib::Response& res) {
    constexpr std::string_view scheme = "http://";
    const std::string& target = req.target;
    if (target.rfind(scheme, 0) != 0) {
        res.status = 400;
        res.set_content("proxy takes absolute http URLs only", "text/plain");
        return;
    }
    const auto slash = target.find('/', scheme.size());
    const std::string origin = target.substr(0, slash);
    const std::string rest = slash == std::string::npos ? "/" : target.substr(slash);

    httplib::Headers headers;
    for (const auto& [name, value] : req.headers) {
        if (name != "Host" && name != "Proxy-Connection" && name != "Content-Length" &&
            name != "Content-Type" && name != "REMOTE_ADDR" && name != "REMOTE_PORT" &&
            name != "LOCAL_ADDR" && name != "LOCAL_PORT") {
            headers.emplace(name, value);
        }
    }
    headers.emplace("Via", "1.1 zelmoro-test-proxy");

    httplib::Client client(origin);
    client.set_connection_timeout(5);
    client.set_read_timeout(30);
    const auto content_type = req.get_header_value("Content-Type");
    auto answer = req.method == "POST"
                      ? client.Post(rest.c_str(), headers, req.body, content_type.c_str())
                      : client.Get(rest.c_str(), headers);
    if (!answer) {
        res.status = 502;
        res.set_content("origin unreachable", "text/plain");
        return;
    }
    res.status = answer->status;
    res.set_content(answer->body, answer->get_header_value("Content-Type").c_str());
    for (const auto& [name, value] : answer->headers) {
        if (name == "Set-Cookie" || name == "Location") {
            res.headers.emplace(name, value);
        }
    }
}

}  // namespace

ForwardProxy::ForwardProxy(const std::function<void(LoopbackServer&)>& add_routes, std::string host)
    : server_(std::move(host)) {
    if (add_routes) add_routes(server_);
    server_.http().Get(".*", _forward);
    server_.http().Post(".*", _forward);
    server_.start();
}

std::vector<std::string> ForwardProxy::targets() const {
    std::vector<std::string> out;
    for (const auto& request : server_.requests()) {
        out.push_back(request.target);
    }
    return out;
}

}  // namespace zelmoro::testing
