#pragma once

#include <httplib.h>

#include <cstdint>
#include <string>

namespace zelmoro::sandbox {

struct WorldOptions {
    int port_base = 18731;
    int period_seconds = 60;
    std::uint64_t seed = 1;
    // The Bearer key the chat service accepts.
    std::string chat_key = "sk-sandbox-chat";
    // Platform sessions unused this long are gone.
    int platform_idle_seconds = 300;
    // A JSON file of extra platform accounts; empty for the demo account alone.
    std::string platform_accounts;
    // Where services keep what survives a restart (the member site's accounts).
    std::string data_dir;
    // The signing secret the notice robots check signatures with.
    std::string notice_secret = "SECsandbox-notice";
};

// One outside party of the sandbox world, served on its own port (port base + offset).
class Service {
public:
    virtual ~Service() = default;
    // Announced as "<name> service on http://127.0.0.1:<port>".
    virtual std::string name() const = 0;
    virtual int port_offset() const = 0;
    virtual void mount(httplib::Server& server) = 0;
    // Called before the servers stop, so slow replies in flight end early.
    virtual void shut_down() {}
};

}  // namespace zelmoro::sandbox
