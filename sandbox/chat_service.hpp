#pragma once

#include <atomic>
#include <string>

#include "fault_queue.hpp"
#include "service.hpp"

namespace zelmoro::sandbox {

// The chat-completion service: POST /chat/completions with a Bearer key. The model's answer
// is a JSON object whose codes follow the prompt's statistical hint, as many as the prompt's
// target asks for.
//
// Faults (see FaultQueue) beyond the common ones: "prose", "fenced", "bare_array",
// "two_objects", "wrong_count", "out_of_range", "repeated", "http_401", "http_429",
// "error_member", "empty_choices".
class ChatService : public Service {
public:
    explicit ChatService(std::string api_key);

    std::string name() const override { return "chat-completion"; }
    int port_offset() const override { return 3; }
    void mount(httplib::Server& server) override;
    void shut_down() override { faults_.shut_down(); }

private:
    void answer(const httplib::Request& req, httplib::Response& res);

    std::string api_key_;
    FaultQueue faults_;
    std::atomic<long long> replies_{0};
};

}  // namespace zelmoro::sandbox
