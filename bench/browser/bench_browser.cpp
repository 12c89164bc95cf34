// An in-page platform request through BrowserSession::fetch beside the floor it stands on: a
// bare Runtime.evaluate of the same script, sent by a minimal synchronous pipe client to a
// second browser on the same page of the sandbox platform.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/json_value.hpp"
#include "platform/browser/browser_launch.hpp"
#include "platform/browser/browser_session.hpp"
#include "platform/browser/in_page_script.hpp"
#include "support/browser_env.hpp"
#include "support/sandbox_process.hpp"

// Times one in-page GET made through the session class against the same request evaluated over a
// hand-written DevTools pipe. main builds a single World before any benchmark runs: it starts the
// sandbox, opens the platform in the first browser, then spawns a second one, attaches to a new
// tab and navigates it to the same site. Both benchmarks share that World and only send requests
// through it. A failure during set-up is thrown, and main turns it into exit code 1.
extern char** environ;

namespace {

using namespace zelmoro;
using platform::browser::BrowserSession;

constexpr const char* PATH = "/member/period?lottery=PK10JSC";

// The least a client must do: one command out, read until the reply with its id comes back.
class BarePipeClient {
public:
    // Creates one pipe for each direction and spawns the browser with the child's ends on
    // descriptors 3 and 4, where Chromium's --remote-debugging-pipe reads commands and writes
    // replies.
    BarePipeClient(const std::string& executable, const std::filesystem::path& profile) {
        int commands[2];
        int replies[2];
        // Close-on-exec keeps the original descriptors out of the browser. The copies that dup2
        // makes on 3 and 4 do not carry the flag, so those two survive the exec.
        if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(replies, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, commands[0], 3);
        posix_spawn_file_actions_adddup2(&actions, replies[1], 4);
        std::vector<std::string> args{executable, "--remote-debugging-pipe"};
        for (auto& a : platform::browser::browser_arguments(profile)) args.push_back(a);
        std::vector<char*> argv;
        // argv points into the strings of args, so this runs only once args is complete; growing
        // args later could leave the pointers dangling. The list must end in a null pointer.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // posix_spawn returns an error number instead of setting errno, and it takes a path
        // without searching PATH.
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("spawn");
        }
        // The child's ends are closed in this process next. If the write end of replies stayed
        // open here, read would block forever after the browser died instead of reporting the end
        // of the stream.
        posix_spawn_file_actions_destroy(&actions);
        ::close(commands[0]);
        ::close(replies[1]);
        out_ = commands[1];
        in_ = replies[0];
    }
    ~BarePipeClient() {
        ::close(out_);
        ::close(in_);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

    // Sends one command and blocks until its reply arrives. Events and replies with another id are
    // dropped, so only one call may be in progress at a time.
    core::Json call(const std::string& method, core::Json params, const std::string& session = {}) {
        core::Json message = {{"id", ++id_}, {"method", method}, {"params", std::move(params)}};
        // With a session id the command goes to the attached page; without one it goes to the
        // browser itself.
        if (!session.empty()) message["sessionId"] = session;
        std::string bytes = message.dump();
        // A zero byte ends each message on the pipe. It cannot occur inside one, because JSON
        // output escapes control characters.
        bytes.push_back('\0');
        if (::write(out_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            throw std::runtime_error("write");
        }
        for (;;) {
            auto reply = core::parse_json(next_message());
            // Events carry no id and read as -1, which never matches because ids start at 1.
            if (reply && reply->value("id", -1) == id_) {
                if (reply->contains("error")) throw std::runtime_error(reply->dump());
                return (*reply)["result"];
            }
        }
    }

private:
    std::string next_message() {
        for (;;) {
            // One read may bring part of a message or several at once. With "A", a zero byte and
            // "B" buffered, this returns A and leaves B for the next round.
            if (const auto nul = buffer_.find('\0'); nul != std::string::npos) {
                std::string message = buffer_.substr(0, nul);
                buffer_.erase(0, nul + 1);
                return message;
            }
            char chunk[65536];
            const ssize_t n = ::read(in_, chunk, sizeof chunk);
            // Zero means the browser closed its end and a negative value means a read error; both
            // end the wait.
            if (n <= 0) throw std::runtime_error("browser closed");
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
    int id_ = 0;
    std::string buffer_;
};

// Members are destroyed in reverse order, so the bare browser and the session go before the
// sandbox they talk to, and the test environment goes last.
struct World {
    testing::BrowserTestEnv env;
    testing::SandboxProcess sandbox;
    std::shared_ptr<BrowserSession> session;
    std::unique_ptr<BarePipeClient> bare;
    std::string bare_session;
    std::string expression;

    World() {
        const std::string origin = sandbox.origin("platform");
        session = BrowserSession::create(origin, 10).value();
        if (auto opened = session->open_login(); !opened || !opened->ok) {
            throw std::runtime_error("the session did not open the platform");
        }
        // The second browser gets its own profile directory, since Chromium does not run two
        // separate instances on one profile.
        bare = std::make_unique<BarePipeClient>("/usr/lib/chromium/chromium",
                                                env.home() / "bare-profile");
        (void)bare->call("Browser.getVersion", core::Json::object());
        const auto created = bare->call("Target.createTarget", {{"url", "about:blank"}});
        // flatten puts the page's traffic on the same pipe, marked by a top-level sessionId, which
        // is the form call() writes.
        const auto attached =
            bare->call("Target.attachToTarget",
                       {{"targetId", created.value("targetId", "")}, {"flatten", true}});
        bare_session = attached.value("sessionId", "");
        if (bare_session.empty()) throw std::runtime_error("the bare client found no page");
        (void)bare->call("Page.navigate", {{"url", origin + "/home/"}}, bare_session);
        // The same argument BrowserSession::fetch hands the script.
        const core::Json argument = {{"method", "GET"},
                                     {"url", origin + PATH},
                                     {"body", nullptr},
                                     {"referer", origin + "/player/index"},
                                     {"limit_ms", 10000}};
        // Built once here, so the bare benchmark times only the round trip and the script's run,
        // not the assembly of its text.
        expression = platform::browser::in_page_call_expression(
            platform::browser::IN_PAGE_FETCH_SCRIPT, argument);
        // Both browsers keep busy for a few seconds after start-up; measured then, the first
        // benchmark pays for the second browser's start.
        std::this_thread::sleep_for(std::chrono::seconds(8));
    }
};

// A global pointer instead of a function-local static lets main catch a failed set-up and choose
// when to tear everything down.
std::unique_ptr<World> the_world;

World& world() { return *the_world; }

void BM_SessionFetch(benchmark::State& state) {
    auto& w = world();
    for (auto _ : state) {
        const auto reply = w.session->fetch("GET", PATH);
        if (!reply || reply->status == 0) state.SkipWithError("in-page request failed");
    }
}
BENCHMARK(BM_SessionFetch)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_BareEvaluate(benchmark::State& state) {
    auto& w = world();
    for (auto _ : state) {
        // awaitPromise holds the reply back until the script's promise settles, and returnByValue
        // delivers the object itself instead of a remote handle, so status can be read below.
        const auto result = w.bare->call(
            "Runtime.evaluate",
            {{"expression", w.expression}, {"awaitPromise", true}, {"returnByValue", true}},
            w.bare_session);
        if (result["result"]["value"].value("status", 0) == 0) {
            state.SkipWithError("bare request failed");
        }
    }
}
BENCHMARK(BM_BareEvaluate)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    try {
        the_world = std::make_unique<World>();
    } catch (const std::exception& e) {
        std::cerr << "bench_browser: " << e.what() << "\n";
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Ends the browsers and the sandbox before main returns, not during static destruction.
    the_world.reset();
    return 0;
}
