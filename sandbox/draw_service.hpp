#pragma once

#include <memory>

#include "draw_world.hpp"
#include "fault_queue.hpp"
#include "service.hpp"

namespace zelmoro::sandbox {

// The draw-data service: current draw, a day's history and expert plan tables for every
// lottery of the catalogue, with its own fault queue. Extra fault kinds:
//   "business_code"    the envelope's businessCode becomes `code`
//   "empty_draw_code"  draws come with an empty preDrawCode
//   "expert_hits"      the expert table's finished rows hold exactly `hits` first-period hits
class DrawService final : public Service {
public:
    explicit DrawService(const WorldOptions& options);

    std::string name() const override { return "draw-data"; }
    int port_offset() const override { return 0; }
    void mount(httplib::Server& server) override;
    void shut_down() override { faults_.shut_down(); }

private:
    void answer_current(const httplib::Request& req, httplib::Response& res);
    void answer_history(const httplib::Request& req, httplib::Response& res);
    void answer_expert(const httplib::Request& req, httplib::Response& res);
    struct Reply {
        const core::LotteryDefinition& lottery;
        // A fault of one of the handler's own kinds, still to apply.
        std::optional<Fault> fault;

        bool is(const std::string& kind) const { return fault && fault->kind == kind; }
        int business_code() const { return is("business_code") ? fault->code : 0; }
    };
    // Takes this request's fault and finds its lottery; nullopt when the reply has already
    // been given (a transport fault or an unknown lottery). `own_path`, when given, is the
    // catalogue path the lottery must be asked for on.
    std::optional<Reply> begin_reply(const httplib::Request& req, httplib::Response& res,
                                     const std::set<std::string>& handler_kinds,
                                     const std::string core::LotteryDefinition::*own_path);

    DrawWorld world_;
    FaultQueue faults_;
};

}  // namespace zelmoro::sandbox
