#pragma once

#include <string>

#include "core/json_value.hpp"
#include "fault_queue.hpp"
#include "member_accounts.hpp"
#include "service.hpp"

namespace zelmoro::sandbox {

// The member site: registration, sign-in, token check, sign-out and the remote settings
// (two adverts it serves itself and the key the chat service accepts). Accounts persist in
// members.json under the data folder.
//
// Faults (see FaultQueue) beyond the common ones: "http_403" (the normal envelope under
// HTTP 403), "token_expired" (the request's token is revoked first, so it no longer
// validates) and "error_code_null" (the reply also carries "errorCode": null).
class MemberService : public Service {
public:
    explicit MemberService(const WorldOptions& options);

    std::string name() const override { return "member-site"; }
    int port_offset() const override { return 1; }
    void mount(httplib::Server& server) override;
    void shut_down() override { faults_.shut_down(); }

private:
    using Handler = core::Json (MemberService::*)(const httplib::Request&, int& status);

    void answer(Handler handler, const httplib::Request& req, httplib::Response& res);
    core::Json sign_in(const httplib::Request& req, int& status);
    core::Json register_member(const httplib::Request& req, int& status);
    core::Json check_token(const httplib::Request& req, int& status);
    core::Json sign_out(const httplib::Request& req, int& status);
    core::Json remote_settings(const httplib::Request& req, int& status);

    std::string origin_;
    std::string chat_key_;
    MemberAccounts accounts_;
    FaultQueue faults_;
};

}  // namespace zelmoro::sandbox
