#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/json_value.hpp"
#include "fault_queue.hpp"
#include "service.hpp"

namespace zelmoro::sandbox {

// The phones' side of the notices: one receiver per robot shape, each answering as that robot
// does, checking its signature with the world's notice secret when the message carries one.
//   POST /wecom/cgi-bin/webhook/send?key=K            WeCom group robot
//   POST /dingtalk/robot/send?access_token=T[&timestamp=&sign=]   DingTalk robot
//   POST /feishu/open-apis/bot/v2/hook/T              Feishu robot
//   POST /webhook/...                                 a plain JSON webhook
//   GET  /                                            the messages received, newest first
//   GET  /__admin/notices, POST /__admin/notices/clear   what was received (loopback only)
// Faults beyond the common ones: "refuse" (HTTP 403 with the robot's refusal) and
// "error_body" (HTTP 200 with the robot's "too many messages" error).
class NoticeService : public Service {
public:
    explicit NoticeService(std::string secret);

    std::string name() const override { return "notice"; }
    int port_offset() const override { return 4; }
    void mount(httplib::Server& server) override;
    void shut_down() override { faults_.shut_down(); }

private:
    struct Received {
        std::string shape;
        std::string token;
        core::Json body;
        bool is_signed = false;
        bool signature_ok = false;
        std::string outcome;  // "ok", "bad_signature", "bad_body" or the fault's kind
        std::string text;     // what the phone shows
    };

    void receive(const std::string& shape, const httplib::Request& req, httplib::Response& res);
    bool check_signature(const std::string& shape, const httplib::Request& req,
                         const core::Json& body, bool& is_signed) const;
    void list_page(httplib::Response& res) const;

    std::string secret_;
    FaultQueue faults_;
    mutable std::mutex mutex_;
    std::vector<Received> received_;
};

}  // namespace zelmoro::sandbox
