// The statistical decisions on a 35-draw history, and chat_json beside a bare libcurl POST of
// the same body to the sandbox's chat service.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ai/chat_client.hpp"
#include "ai/code_adjustment.hpp"
#include "ai/plan_inference.hpp"
#include "core/catalogue.hpp"
#include "support/sandbox_process.hpp"

namespace {

using namespace zelmoro;

// Times the statistical analysis, the reduce and expand decisions and the two request-level calls
// on one synthetic history, then a chat call beside a hand-written HTTP POST. The history, its
// analysis and the prompts are function-local statics: the first caller builds them and later
// callers only read them. Both chat benchmarks call sandbox() first, because it starts the service
// and sets the environment variable that points the client at it. They then send the same two
// prompts.
constexpr int HISTORY = 35;
constexpr const char* SANDBOX_CHAT_KEY = "sk-sandbox-chat";

// Racing draws, newest first, each a permutation of 1..10 that shifts from period to period.
std::vector<core::DrawRecord> draws() {
    std::vector<core::DrawRecord> history;
    for (int i = 0; i < HISTORY; ++i) {
        core::DrawRecord draw;
        // Issues count down from 20240101100, so index 0 is the newest draw and the 20240101101
        // used for inference below is the period right after it.
        draw.issue = std::to_string(20240101100 - i);
        for (int position = 0; position < 10; ++position) {
            // 3 shares no factor with 10, so ten positions give ten different numbers: draw 0 is
            // 1, 4, 7, 10, 3, 6, 9, 2, 5, 8. The i / 4 term keeps draw 10 from repeating draw 0;
            // it starts at 3 instead of 1.
            draw.numbers.push_back((i * 7 + position * 3 + i / 4) % 10 + 1);
        }
        history.push_back(std::move(draw));
    }
    return history;
}

const std::vector<core::DrawRecord>& history() {
    static const std::vector<core::DrawRecord> value = draws();
    return value;
}

// Built once with the arguments BM_BuildHistoryAnalysis uses, so the reduce and expand benchmarks
// work on exactly the analysis timed there.
const ai::HistoryAnalysis& analysis() {
    static const ai::HistoryAnalysis value =
        ai::_decision_analysis(history(), 1, {}, HISTORY, 1, 10, nullptr);
    return value;
}

void BM_BuildHistoryAnalysis(benchmark::State& state) {
    for (auto _ : state) {
        // Calls the builder directly instead of analysis(), whose static would leave nothing to
        // measure after the first pass.
        benchmark::DoNotOptimize(ai::_decision_analysis(history(), 1, {}, HISTORY, 1, 10, nullptr));
    }
}
BENCHMARK(BM_BuildHistoryAnalysis)->Unit(benchmark::kMicrosecond);

void BM_StatReduce(benchmark::State& state) {
    const std::vector<int> plan = {1, 3, 5, 6, 7, 8, 9};
    for (auto _ : state) benchmark::DoNotOptimize(ai::_stat_reduce(plan, 3, analysis()));
}
BENCHMARK(BM_StatReduce)->Unit(benchmark::kMicrosecond);

void BM_StatExpand(benchmark::State& state) {
    const std::vector<int> plan = {2, 7};
    for (auto _ : state) benchmark::DoNotOptimize(ai::_stat_expand(plan, 5, analysis()));
}
BENCHMARK(BM_StatExpand)->Unit(benchmark::kMicrosecond);

void BM_AdjustBetCodesWithoutKey(benchmark::State& state) {
    // Argument 0 picks the reduction from seven codes to three, and argument 1 the expansion from
    // two codes to five.
    const bool reduce = state.range(0) == 0;
    for (auto _ : state) {
        // The request, with its plan vector, is built inside the loop, so its construction is part
        // of the measured time.
        benchmark::DoNotOptimize(ai::adjust_bet_codes({
            .plan_codes = reduce ? std::vector<int>{1, 3, 5, 6, 7, 8, 9} : std::vector<int>{2, 7},
            .target_count = reduce ? 3 : 5,
            .position = 1,
            .draw_history = history(),
            .history_window = HISTORY,
        }));
    }
    state.SetLabel(reduce ? "reduce 7->3" : "expand 2->5");
}
BENCHMARK(BM_AdjustBetCodesWithoutKey)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_InferAiPlanCodesWithoutKey(benchmark::State& state) {
    const std::vector<int> last = {1, 2, 3, 4, 5};
    for (auto _ : state) {
        benchmark::DoNotOptimize(ai::infer_ai_plan_codes({
            .target_count = 5,
            .position = 1,
            .draw_history = history(),
            .history_window = HISTORY,
            .last_plan_codes = last,
            .next_issue = "20240101101",
        }));
    }
}
BENCHMARK(BM_InferAiPlanCodesWithoutKey)->Unit(benchmark::kMicrosecond);

// The sandbox, started once for the chat benchmarks.
zelmoro::testing::SandboxProcess& sandbox() {
    static zelmoro::testing::SandboxProcess process;
    // Initialised after process because the lambda asks it for its origin. Being static, it sets
    // the variable once, and the final 1 makes setenv replace a value inherited from the shell.
    static const bool pointed = [] {
        ::setenv("ZELMORO_CHAT_API_BASE", process.origin("chat-completion").c_str(), 1);
        return true;
    }();
    (void)pointed;
    return process;
}

// A real adjustment prompt over the 35-draw history.
const ai::Prompts& prompts() {
    static const ai::Prompts value = ai::_build_prompt({
        .action = "reduce",
        .plan_codes = {1, 3, 5, 6, 7, 8, 9},
        .target_count = 3,
        .position_name = "冠军",
        .history_text = ai::_format_history_text(analysis(), "冠军"),
        .expert_text = "无专家历史行",
        .stat_hint = ai::_stat_reduce({1, 3, 5, 6, 7, 8, 9}, 3, analysis()),
    });
    return value;
}

void BM_ChatJson(benchmark::State& state) {
    sandbox();
    for (auto _ : state) {
        auto answer = ai::chat_json(SANDBOX_CHAT_KEY, prompts().system, prompts().user, 30.0);
        // SkipWithError does not leave the loop body; the rest of this pass still runs and the
        // loop ends afterwards.
        if (!answer) state.SkipWithError("no answer");
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_ChatJson)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Write callback for libcurl, which may deliver one reply in several pieces, hence the append. It
// must return the full byte count, since any other value aborts the transfer.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// The floor: one fresh libcurl handle posting the same body with the same headers.
void BM_BareCurlPost(benchmark::State& state) {
    // Must come before the URL is read on the next line, so that the sandbox address is already in
    // the environment.
    sandbox();
    const std::string url = ai::DEEPSEEK_API_URL();
    // Serialised once outside the loop, so the floor does not include building the JSON.
    const std::string body = core::dump_json_compact(ai::_chat_request_body(
        ai::DEFAULT_MODEL, prompts().system, prompts().user, ai::DEFAULT_CHAT_TEMPERATURE));
    for (auto _ : state) {
        // A new handle has no connection to reuse, so every pass pays for connecting as well as
        // for the exchange.
        CURL* curl = curl_easy_init();
        curl_slist* headers = nullptr;
        // curl_slist_append copies the text, so the temporary string may die here. It returns the
        // list head, which has to be stored again each time.
        headers = curl_slist_append(
            headers, (std::string("Authorization: Bearer ") + SANDBOX_CHAT_KEY).c_str());
        headers = curl_slist_append(headers, "Content-Type: application/json");
        headers = curl_slist_append(headers, "User-Agent: vexo/0.5 deepseek-client");
        std::string reply;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        // libcurl keeps only this pointer, so body has to outlive the transfer.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 30000L);
        if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("request failed");
        // The handle refers to the header list without copying it, so the list is freed only after
        // the transfer is done.
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_BareCurlPost)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
