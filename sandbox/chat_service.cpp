/*
 * Plays a chat-completion model by fixed rules, so that a client can be run against repeatable
 * answers. A request passes the key check, then may pick up a fault, and only then is its body
 * read. Regular expressions pull the facts out of the prompts, a rule picks the codes from them,
 * and the fault kind may spoil the codes, the text around them or the reply envelope. The fault is
 * thus one string handed down through the steps; an empty one gives a well-formed answer.
 */
#include "chat_service.hpp"

#include <algorithm>
#include <ctime>
#include <regex>
#include <sstream>
#include <vector>

#include "core/json_value.hpp"

namespace zelmoro::sandbox {

namespace {

// Each kind acts in one place: break_codes, content_for or ChatService::answer. A kind added here
// without a branch in one of them gives a plain answer.
const std::set<std::string> CHAT_KINDS = {
    "prose",    "fenced",   "bare_array", "two_objects",  "wrong_count",  "out_of_range",
    "repeated", "http_401", "http_429",   "error_member", "empty_choices"};

// What the sandbox model reads from a prompt of the program.
struct PromptFacts {
    // These defaults stand wherever read_prompt finds no match: one code out of 1 to 10, with no
    // plan or hint.
    int code_min = 1;
    int code_max = 10;
    int target = 1;
    std::vector<int> plan;
    std::vector<int> hint;
    bool expand = false;
    bool reduce = false;
};

std::vector<int> codes_in(const std::string& list) {
    std::vector<int> codes;
    std::istringstream in(list);
    std::string piece;
    while (std::getline(in, piece, ',')) {
        try {
            // stoi skips leading blanks, so "3, 7,x" gives 3 and 7, and the exception from "x"
            // drops that piece alone.
            codes.push_back(std::stoi(piece));
        } catch (const std::exception&) {
            // Not a code: the sandbox model simply ignores it.
        }
    }
    return codes;
}

PromptFacts read_prompt(const std::string& system, const std::string& user) {
    static const std::regex range_pattern(R"(号码\((\d+)-(\d+)\))");
    static const std::regex target_pattern(R"(目标: (?:推理)?(\d+)码)");
    static const std::regex plan_pattern(R"(专家计划\(\d+码\): \[([^\]]*)\])");
    // The word before the colon is optional. When it is absent, group 1 reads as empty text and
    // both expand and reduce stay false.
    static const std::regex hint_pattern(R"(统计建议(保留|补入)?: \[([^\]]*)\])");
    PromptFacts facts;
    std::smatch match;
    if (std::regex_search(system, match, range_pattern)) {
        facts.code_min = std::stoi(match[1].str());
        facts.code_max = std::stoi(match[2].str());
    }
    if (std::regex_search(user, match, target_pattern)) facts.target = std::stoi(match[1].str());
    if (std::regex_search(user, match, plan_pattern)) facts.plan = codes_in(match[1].str());
    if (std::regex_search(user, match, hint_pattern)) {
        facts.expand = match[1].str() == "补入";
        facts.reduce = match[1].str() == "保留";
        facts.hint = codes_in(match[2].str());
    }
    return facts;
}

// The rule: follow the statistical hint (plus the plan when filling it up), topped up from
// the plan and then the range, as many codes as the target, ascending.
core::Json choose(const PromptFacts& facts) {
    // The order of the candidates is their priority. With expand, plan 2,5, hint 7, target 4 and
    // range 1-10, the list starts 2,5,7,2,5,1 and the picks are 2,5,7,1, sorted to 1,2,5,7.
    std::vector<int> candidates;
    if (facts.expand) candidates = facts.plan;
    candidates.insert(candidates.end(), facts.hint.begin(), facts.hint.end());
    candidates.insert(candidates.end(), facts.plan.begin(), facts.plan.end());
    for (int code = facts.code_min; code <= facts.code_max; ++code) candidates.push_back(code);
    std::vector<int> codes;
    for (int code : candidates) {
        // The range may run out before the target is reached; the answer is then shorter.
        if (static_cast<int>(codes.size()) >= facts.target) break;
        if (code < facts.code_min || code > facts.code_max) continue;
        if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
    }
    // Sorting comes after the picking, since sorting the candidates first would lose their
    // priority.
    std::sort(codes.begin(), codes.end());
    std::string reason = "综合走势推理";
    if (facts.reduce) reason = "保留统计强势号";
    if (facts.expand) reason = "补入走势较强号";
    return core::Json{{"codes", codes}, {"reason", reason}};
}

void break_codes(const std::string& kind, const PromptFacts& facts, core::Json& answer) {
    auto codes = answer["codes"].get<std::vector<int>>();
    if (kind == "wrong_count") {
        if (codes.size() > 1) {
            codes.pop_back();
        } else {
            // With a single code the count is broken by adding one: 4 becomes 4,1, and 1 becomes
            // 1,10 in a range of 1-10, so the extra code is not a repeat there.
            codes.push_back(codes.empty() || codes.front() != facts.code_min ? facts.code_min
                                                                             : facts.code_max);
        }
    } else if (kind == "out_of_range") {
        // The placeholder gives back() an element to overwrite.
        if (codes.empty()) codes.push_back(0);
        // Replacing the last code keeps the count right, so only the range is wrong: 3,8 becomes
        // 3,11.
        codes.back() = facts.code_max + 1;
    } else if (kind == "repeated") {
        if (codes.size() > 1) {
            // Here too the count is kept: 3,5,8 becomes 3,5,3. A lone code has to be doubled
            // instead.
            codes.back() = codes.front();
        } else if (!codes.empty()) {
            codes.push_back(codes.front());
        }
    }
    answer["codes"] = codes;
}

std::string content_for(const std::string& kind, const core::Json& answer) {
    const std::string object = core::dump_json_compact(answer);
    if (kind == "prose")
        return "好的，根据近期走势分析，结果如下：\n" + object + "\n以上仅供参考。";
    if (kind == "fenced") return "```json\n" + core::dump_json_pretty(answer) + "\n```";
    if (kind == "bare_array") return core::dump_json_compact(answer["codes"]);
    if (kind == "two_objects") {
        // The real answer comes first; the second object has an empty code list.
        return object + "\n另一种思路：\n" +
               core::dump_json_compact(
                   core::Json{{"codes", core::Json::array()}, {"reason", "备选"}});
    }
    return object;
}

void answer_error(httplib::Response& res, int status, const std::string& type,
                  const std::string& message) {
    res.status = status;
    res.set_content(
        core::dump_json_compact(core::Json{{"error", {{"message", message}, {"type", type}}}}),
        "application/json; charset=utf-8");
}

}  // namespace

ChatService::ChatService(std::string api_key) : api_key_(std::move(api_key)), faults_(CHAT_KINDS) {}

void ChatService::mount(httplib::Server& server) {
    faults_.mount_admin(server);
    // The handler holds this, so the service must outlive the server's use of it.
    server.Post("/chat/completions",
                [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
}

void ChatService::answer(const httplib::Request& req, httplib::Response& res) {
    // The key is compared, never echoed.
    if (req.get_header_value("Authorization") != "Bearer " + api_key_) {
        answer_error(res, 401, "authentication_error", "Authentication Fails, invalid api key");
        return;
    }
    const auto fault = faults_.take("/chat/completions", [](const Fault&) { return true; });
    // A true result means the fault has already been answered in res, so nothing more may be
    // written.
    if (fault && faults_.answer_common(*fault, res)) return;
    const std::string kind = fault ? fault->kind : "";
    if (kind == "http_401") {
        answer_error(res, 401, "authentication_error", "Authentication Fails");
        return;
    }
    if (kind == "http_429") {
        answer_error(res, 429, "rate_limit_error", "Rate limit reached, slow down");
        return;
    }

    const auto body = core::parse_json(req.body);
    // Points into body, which must stay alive while the messages are read; null stands for a body
    // without a message array.
    const core::Json* messages = nullptr;
    if (body && body->is_object() && body->contains("messages") && (*body)["messages"].is_array()) {
        messages = &(*body)["messages"];
    }
    std::string system;
    std::string user;
    if (messages != nullptr) {
        for (const auto& message : *messages) {
            const auto role = core::json_text_member(message, "role").value_or("");
            const auto content = core::json_text_member(message, "content").value_or("");
            // If a role occurs more than once, its last message wins.
            if (role == "system") system = content;
            if (role == "user") user = content;
        }
    }
    if (user.empty()) {
        answer_error(res, 400, "invalid_request_error", "messages must hold a user message");
        return;
    }

    const PromptFacts facts = read_prompt(system, user);
    core::Json answer_object = choose(facts);
    break_codes(kind, facts, answer_object);

    // Counted only here, so refused requests use up no number.
    const long long number = ++replies_;
    core::Json reply = core::Json::object();
    reply["id"] = "chatcmpl-sandbox-" + std::to_string(number);
    reply["object"] = "chat.completion";
    reply["created"] = static_cast<long long>(std::time(nullptr));
    reply["model"] =
        body ? core::json_text_member(*body, "model").value_or("deepseek-chat") : "deepseek-chat";
    if (kind == "empty_choices") {
        reply["choices"] = core::Json::array();
    } else {
        reply["choices"] = core::Json::array({core::Json{
            {"index", 0},
            {"message", {{"role", "assistant"}, {"content", content_for(kind, answer_object)}}},
            {"finish_reason", "stop"}}});
    }
    // The error sits beside normal choices under status 200, so a client that looks only at the
    // status or the choices will not notice it.
    if (kind == "error_member") {
        reply["error"] = {{"message", "The model is overloaded"}, {"type", "server_error"}};
    }
    // A rough count of one token per three bytes, the size of a common Chinese character in UTF-8:
    // 300 bytes give 100 prompt tokens and 124 in total.
    reply["usage"] = {{"prompt_tokens", static_cast<long long>(user.size() / 3)},
                      {"completion_tokens", 24},
                      {"total_tokens", static_cast<long long>(user.size() / 3) + 24}};
    res.status = 200;
    res.set_content(core::dump_json_compact(reply), "application/json; charset=utf-8");
}

}  // namespace zelmoro::sandbox
