// fetch_history's reading of a full day's reply (1 440 draws) beside the JSON library's bare
// parse of the same text, the floor any reader pays.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "feeds/draw_feed.hpp"

namespace {

// Builds one synthetic reply holding a full day of draws, then times the feed's reader and two
// bare library parses on that same text. body() creates the text on its first call and keeps it
// for the whole run, so the three results differ only in the parsing. Each benchmark also reports
// bytes per second.
std::string day_reply() {
    nlohmann::ordered_json draws = nlohmann::ordered_json::array();
    // Counts down so that the latest draw comes first in the reply.
    for (int sequence = 1440; sequence >= 1; --sequence) {
        char issue[32];
        char time[32];
        char code[64];
        // Padding to four digits keeps all issues the same length: sequence 7 becomes
        // 202412150007.
        std::snprintf(issue, sizeof issue, "20241215%04d", sequence);
        // One draw per minute: sequence 1 falls at 00:00 and sequence 1440, minute 1439, at 23:59.
        const int minute = sequence - 1;
        std::snprintf(time, sizeof time, "2024-12-15 %02d:%02d:00", minute / 60, minute % 60);
        std::string codes;
        for (int position = 0; position < 10; ++position) {
            // Steps of 3 modulo 10 never repeat within ten positions, so each draw is a
            // permutation of 01 to 10; sequence 1 starts 08, 01, 04.
            std::snprintf(code, sizeof code, "%02d", (sequence * 7 + position * 3) % 10 + 1);
            codes += (position ? "," : "") + std::string(code);
        }
        // The issue is sent as a JSON number and needs stoll, as twelve digits do not fit in 32
        // bits.
        draws.push_back({{"preDrawIssue", std::stoll(issue)},
                         {"preDrawCode", codes},
                         {"preDrawTime", time},
                         {"lotCode", 10037}});
    }
    nlohmann::ordered_json reply = {
        {"errorCode", 0},
        {"message", "操作成功"},
        {"result", {{"businessCode", 0}, {"message", "操作成功"}, {"data", draws}}}};
    return reply.dump();
}

const std::string& body() {
    static const std::string text = day_reply();
    return text;
}

void BM_FetchHistoryParseAndSort(benchmark::State& state) {
    for (auto _ : state) {
        auto draws = zelmoro::feeds::parse_history_reply(body());
        benchmark::DoNotOptimize(draws);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body().size()));
}
BENCHMARK(BM_FetchHistoryParseAndSort);

void BM_JsonBareParse(benchmark::State& state) {
    for (auto _ : state) {
        auto parsed = nlohmann::json::parse(body());
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body().size()));
}
BENCHMARK(BM_JsonBareParse);

// ordered_json keeps keys in insertion order, while the default type sorts them in a map, so the
// two parses build different containers.
void BM_OrderedJsonBareParse(benchmark::State& state) {
    for (auto _ : state) {
        auto parsed = nlohmann::ordered_json::parse(body());
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body().size()));
}
BENCHMARK(BM_OrderedJsonBareParse);

}  // namespace

BENCHMARK_MAIN();
