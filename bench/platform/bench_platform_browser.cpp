// One real bet through the signed-in browser against the sandbox platform, beside the steps it
// is made of and the floor of one in-page request.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/browser/browser_session.hpp"
#include "support/sandbox_platform_world.hpp"

using namespace zelmoro::platform;

namespace {

constexpr const char* LOTTERY = "PK10JSC";

zelmoro::testing::SandboxPlatformWorld& world() {
    // Destroyed at exit, so the sandbox and the browser end with the program.
    static const auto signed_in = [] {
        auto w = std::make_unique<zelmoro::testing::SandboxPlatformWorld>(30);
        const auto login = w->sign_in_as_person(*w->client());
        if (!login.ok() || !login->success) {
            throw std::runtime_error("cannot sign in: " +
                                     (login.ok() ? login->message : login.error()));
        }
        return w;
    }();
    return *signed_in;
}

PlatformClient& client() { return *world().client(); }

void BM_PlaceBetThroughBrowser(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        world().wait_for_betting_window(8);
        state.ResumeTiming();
        const auto result = client().place_bet("", 1, {1}, 1.0, LOTTERY, false);
        if (!result.success) state.SkipWithError(result.message.c_str());
    }
}
BENCHMARK(BM_PlaceBetThroughBrowser)
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same bet while the window's keep-alive is in a slow period read (the platform takes
// SLOW_READ_MS to answer it): beside BM_PlaceBetThroughBrowser, the bet's delay behind upkeep.
constexpr int SLOW_READ_MS = 6000;

void BM_PlaceBetBehindSlowKeepalive(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        world().wait_for_betting_window(15);
        world().add_fault("slow", 1, "/member/period", SLOW_READ_MS);
        std::thread keepalive([] { (void)client().ping_session(LOTTERY); });
        // Until the keep-alive's period read is held by the platform.
        while (world().faults_waiting() > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        state.ResumeTiming();
        const auto result = client().place_bet("", 1, {1}, 1.0, LOTTERY, false);
        state.PauseTiming();
        keepalive.join();
        world().clear_faults();
        state.ResumeTiming();
        if (!result.success) state.SkipWithError(result.message.c_str());
    }
}
BENCHMARK(BM_PlaceBetBehindSlowKeepalive)
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The steps of one bet, each on its own.
void BM_TouchSession(benchmark::State& state) {
    for (auto _ : state) client().touch_session(LOTTERY);
}
BENCHMARK(BM_TouchSession)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EnsurePeriodReady(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(client().ensure_period_ready(LOTTERY));
}
BENCHMARK(BM_EnsurePeriodReady)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ForcedPeriodRead(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(client().fetch_period(LOTTERY, true));
}
BENCHMARK(BM_ForcedPeriodRead)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BalanceRead(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(client().fetch_balance());
}
BENCHMARK(BM_BalanceRead)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: one in-page request of the session, and the same through the client's family.
void BM_InPageRequestFloor(benchmark::State& state) {
    const auto session = client().browser_session();
    for (auto _ : state)
        benchmark::DoNotOptimize(session->fetch("GET", "/member/period", {{"lottery", LOTTERY}}));
}
BENCHMARK(BM_InPageRequestFloor)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CookieRequestThroughBrowser(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            client()._cookie_request("GET", "/member/period", {{"lottery", LOTTERY}}));
    }
}
BENCHMARK(BM_CookieRequestThroughBrowser)
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What the bet's split costs: the same harmless POST in one evaluation that waits for the page
// itself, and sent once, after a page-ready step of its own.
const zelmoro::core::Json PROBE_BODY = {{"probe", true}};

void BM_PostInOneEvaluation(benchmark::State& state) {
    const auto session = client().browser_session();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            session->fetch("POST", "/member/checklogin", {{"client", "?1"}}, PROBE_BODY));
    }
}
BENCHMARK(BM_PostInOneEvaluation)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PostSentOnce(benchmark::State& state) {
    const auto session = client().browser_session();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            session->send_once("POST", "/member/checklogin?client=%3F1", PROBE_BODY));
    }
}
BENCHMARK(BM_PostSentOnce)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
