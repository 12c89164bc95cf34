// The platform client's hot spots: the odds peek on the engine's tick, and reading an odds reply
// of each shape beside the JSON library's bare parse of the same text.
#include <benchmark/benchmark.h>

#include "core/json_value.hpp"
#include "platform/platform_client.hpp"
#include "support/loopback_server.hpp"

using zelmoro::core::Json;
using namespace zelmoro::platform;

namespace {

constexpr int POSITIONS = 10;
constexpr int CODES = 10;

double odds_of(int position, int code) { return 9.5 + 0.01 * position + 0.001 * code; }

// A full table in each shape the platform is known to answer with.
std::string odds_reply(const std::string& shape) {
    Json table = Json::object();
    for (int p = 1; p <= POSITIONS; ++p) {
        Json nested = Json::object();
        for (int c = 1; c <= CODES; ++c) {
            const std::string key = "B" + std::to_string(p) + "_" + std::to_string(c);
            if (shape == "flat") table[key] = odds_of(p, c);
            if (shape == "text_in_result")
                table["b" + key.substr(1)] = std::to_string(odds_of(p, c));
            if (shape == "nested_in_data")
                nested[std::to_string(c)] = Json{{"odds", odds_of(p, c)}};
            if (shape == "prefixed") table["PK10JSC" + key] = odds_of(p, c);
        }
        if (shape == "nested_in_data") table["B" + std::to_string(p)] = nested;
    }
    if (shape == "text_in_result") return Json{{"success", true}, {"result", table}}.dump();
    if (shape == "nested_in_data") return Json{{"code", 0}, {"data", table}}.dump();
    if (shape == "content_text") return Json{{"content", odds_reply("flat")}}.dump();
    return table.dump();
}

const char* const SHAPES[] = {"flat", "text_in_result", "nested_in_data", "prefixed",
                              "content_text"};

void BM_ParseOddsPayload(benchmark::State& state) {
    const std::string text = odds_reply(SHAPES[state.range(0)]);
    state.SetLabel(SHAPES[state.range(0)]);
    for (auto _ : state) {
        auto entries = _parse_odds_payload(_parse_json(text));
        benchmark::DoNotOptimize(entries);
    }
}
BENCHMARK(BM_ParseOddsPayload)->DenseRange(0, 4);

void BM_BareJsonParse(benchmark::State& state) {
    const std::string text = odds_reply(SHAPES[state.range(0)]);
    state.SetLabel(SHAPES[state.range(0)]);
    for (auto _ : state) {
        auto parsed = Json::parse(text);
        benchmark::DoNotOptimize(parsed);
    }
}
BENCHMARK(BM_BareJsonParse)->DenseRange(0, 4);

// A client signed in against a loopback platform, its cache filled with a full table.
struct SignedInClient {
    zelmoro::testing::LoopbackServer server;
    std::unique_ptr<PlatformClient> client;

    explicit SignedInClient(const std::string& odds) {
        server.http().get("/member/period", [](const zelmoro::testing::http::Request&,
                                               zelmoro::testing::http::Response& res) {
            res.set_content(R"({"drawNumber":"1","status":1})", "application/json");
        });
        server.http().get("/member/odds", [odds](const zelmoro::testing::http::Request&,
                                                 zelmoro::testing::http::Response& res) {
            res.set_content(odds, "application/json");
        });
        server.start();
        client = std::make_unique<PlatformClient>(server.origin(), 5.0);
        client->_set_cookie("token", "bench");
        client->set_stored_credentials("bench", "bench");
        if (!client->_recover_member_session("PK10JSC").ok ||
            client->fetch_odds("PK10JSC", true, 1).size() != POSITIONS * CODES) {
            throw std::runtime_error("cannot fill the odds cache");
        }
    }
};

// Every code of the table in turn, as the engine asks on its tick; "prefixed" is found
// only through the later candidate keys.
void BM_PeekCodeOdds(benchmark::State& state) {
    const char* shape = state.range(0) == 0 ? "flat" : "prefixed";
    state.SetLabel(shape);
    SignedInClient signed_in(odds_reply(shape));
    int i = 0;
    for (auto _ : state) {
        const int position = 1 + i % POSITIONS;
        const int code = 1 + (i / POSITIONS) % CODES;
        benchmark::DoNotOptimize(signed_in.client->peek_code_odds(position, code, "PK10JSC"));
        ++i;
    }
}
BENCHMARK(BM_PeekCodeOdds)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
