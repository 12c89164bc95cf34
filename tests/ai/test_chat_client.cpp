/*
 * Runs the chat client against a local HTTP server and checks what it sends and which replies it
 * accepts. The fixture registers one handler, starts the server and points ZELMORO_CHAT_API_BASE
 * at it. A test sets the reply with answer(), calls chat_json, then looks at the result and at the
 * recorded requests. The last two tests do without the fixture: one uses a port where nothing
 * listens, the other only reads a parsed answer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "ai/chat_client.hpp"
#include "support/loopback_server.hpp"
#include "support/tcp_socket.hpp"
#include "support/temp_dir.hpp"

namespace zelmoro::ai {
namespace {

using zelmoro::testing::LoopbackServer;
using zelmoro::testing::ScopedEnv;

// A chat service on loopback that answers every POST with one fixed status and body.
class FixedChatService : public ::testing::Test {
protected:
    void SetUp() override {
        server_.http().post("/chat/completions", [this](const testing::http::Request& req,
                                                        testing::http::Response& res) {
            {
                // The lock covers only the recording and is released before the wait below, so
                // bodies() is not held up by a slow reply.
                const std::lock_guard lock(mutex_);
                bodies_.push_back(req.body);
            }
            if (slow_) server_.wait_or_release(30.0);
            res.status = status_;
            res.set_content(body_, "application/json");
        });
        server_.start();
        // The base ends in a slash here, and RequestBodyAndHeaders still expects the path with a
        // single one.
        env_ = std::make_unique<ScopedEnv>("ZELMORO_CHAT_API_BASE", server_.origin() + "/");
    }

    // A slow handler still running reads members declared after the server: end it first.
    void TearDown() override { server_.stop(); }

    // Call it while no request is running: the handler reads body_ without the lock.
    void answer(int status, std::string body) {
        status_ = status;
        body_ = std::move(body);
    }

    // A well-formed reply whose message content is `content` (a JSON value).
    static std::string reply_with_content(const core::Json& content) {
        core::Json reply = {
            {"id", "x"},
            {"choices",
             core::Json::array(
                 {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}}})}};
        return core::dump_json_compact(reply);
    }

    std::vector<std::string> bodies() {
        // Returns a copy made under the lock, since the handler may add to the list from a server
        // thread.
        const std::lock_guard lock(mutex_);
        return bodies_;
    }

    LoopbackServer server_;
    std::unique_ptr<ScopedEnv> env_;
    std::mutex mutex_;
    std::vector<std::string> bodies_;
    std::atomic<int> status_{200};
    std::string body_;
    std::atomic<bool> slow_{false};
};

TEST_F(FixedChatService, BlankKeySendsNothing) {
    // The service would give a good answer, so an absent result can only come from the key.
    answer(200, reply_with_content(R"({"codes":[1]})"));
    EXPECT_FALSE(chat_json(" \t ", "s", "u"));
    EXPECT_FALSE(chat_json("", "s", "u"));
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(FixedChatService, KeyWithAControlCharacterSendsNothing) {
    answer(200, reply_with_content(R"({"codes":[1]})"));
    // A line break inside the key would end the Authorization header early and begin another one;
    // the last two keys hold control characters that are not line breaks.
    for (const char* key : {"sk-1\r\nX-Injected: 1", "sk-1\nX", "sk-\x01", "sk-\x7f"}) {
        EXPECT_FALSE(chat_json(key, "s", "u")) << key;
    }
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(FixedChatService, RequestBodyAndHeaders) {
    answer(200, reply_with_content(R"({"codes":[1,3],"reason":"近期热号"})"));
    // Two arguments are meant to arrive changed: the key without its outer spaces, and the
    // temperature 1.5 as 1.0.
    const auto answer_object =
        chat_json("  sk-test-key  ", "系统提示", "用户提示\n第二行", 5.0, DEFAULT_MODEL, 1.5);
    ASSERT_TRUE(answer_object);
    EXPECT_EQ(core::dump_json_compact(*answer_object), R"({"codes":[1,3],"reason":"近期热号"})");

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests.front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/chat/completions");
    // The body is compared as text, so the order of members and the compact form count too. In the
    // raw string \n is a backslash and an n, the JSON escape for the line break in the prompt.
    EXPECT_EQ(bodies().at(0),
              R"({"model":"deepseek-chat","messages":[{"role":"system","content":"系统提示"},)"
              R"({"role":"user","content":"用户提示\n第二行"}],"temperature":1.0,)"
              R"("response_format":{"type":"json_object"}})");
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-test-key");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("User-Agent"), "vexo/0.5 deepseek-client");
}

TEST_F(FixedChatService, TemperatureIsClampedAndModelPassed) {
    answer(200, reply_with_content(R"({"codes":[2]})"));
    // The cases cover a value below the range, one inside it and the upper end itself; a value
    // above it is covered by RequestBodyAndHeaders.
    const std::pair<double, const char*> cases[] = {{-0.1, "0.0"}, {0.32, "0.32"}, {1.0, "1.0"}};
    for (const auto& [given, sent] : cases) {
        EXPECT_TRUE(chat_json("k", "s", "u", 5.0, "other-model", given));
        // Requests are made one after another, so the last recorded body belongs to this case.
        const auto body = core::Json::parse(bodies().back());
        EXPECT_EQ(core::json_as_text(body["temperature"]), sent);
        EXPECT_EQ(body["model"], "other-model");
    }
}

TEST_F(FixedChatService, ContentForms) {
    struct Case {
        const char* name;
        std::string content;
        std::optional<std::string> answer;
    };
    // One object is taken out of surrounding prose or a code fence and compared in compact form.
    // Two objects give no answer at all, not the first one, and an array does not count as an
    // object even when braces stand around it.
    const Case cases[] = {
        {"plain object", R"({"codes":[4],"reason":"r"})", R"({"codes":[4],"reason":"r"})"},
        {"prose around", "你好！\n{\"codes\": [1, 3], \"reason\": \"近期热号\"}\n祝好运。",
         R"({"codes":[1,3],"reason":"近期热号"})"},
        {"fenced", "```json\n{\n  \"codes\": [2, 5]\n}\n```", R"({"codes":[2,5]})"},
        {"bare array", "[1, 3]", std::nullopt},
        {"two objects", R"({"codes":[1]} 或者 {"codes":[2]})", std::nullopt},
        {"no braces", "没有答案", std::nullopt},
        {"braces around an array", "结果 {[1,2]} 完", std::nullopt},
        {"blank", " \n ", std::nullopt},
    };
    for (const auto& c : cases) {
        answer(200, reply_with_content(c.content));
        const auto got = chat_json("k", "s", "u");
        if (c.answer) {
            // ASSERT ends the test here, because the next line reads through the optional.
            ASSERT_TRUE(got) << c.name;
            EXPECT_EQ(core::dump_json_compact(*got), *c.answer) << c.name;
        } else {
            EXPECT_FALSE(got) << c.name;
        }
    }
}

TEST_F(FixedChatService, BrokenRepliesAreAbsent) {
    // Most cases carry this reply or the same codes object in some form, so that the named defect
    // is what makes the answer absent. For the 500 case the body is entirely good and the status
    // alone decides; in the last case the byte 0xFF can never occur in UTF-8.
    const std::string good = reply_with_content(R"({"codes":[1]})");
    struct Case {
        const char* name;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"401", 401, R"({"error":{"message":"Authentication Fails"}})"},
        {"429", 429, R"({"error":{"message":"Rate limit"}})"},
        {"500 with a good body", 500, good},
        {"error member", 200,
         R"({"error":{"message":"x"},"choices":[{"message":{"content":"{\"codes\":[1]}"}}]})"},
        {"error text", 200,
         R"({"error":"busy","choices":[{"message":{"content":"{\"codes\":[1]}"}}]})"},
        {"empty choices", 200, R"({"choices":[]})"},
        {"choices not an array", 200, R"({"choices":{"message":{"content":"{}"}}})"},
        {"choice not an object", 200, R"({"choices":["{\"codes\":[1]}"]})"},
        {"message not an object", 200, R"({"choices":[{"message":"{\"codes\":[1]}"}]})"},
        {"content not text", 200, R"({"choices":[{"message":{"content":{"codes":[1]}}}]})"},
        {"top level array", 200, "[" + good + "]"},
        {"not JSON", 200, "<html>busy</html>"},
        {"invalid UTF-8", 200,
         "{\"choices\":[{\"message\":{\"content\":\"{\\\"codes\\\":[1]} \xff\"}}]}"},
    };
    for (const auto& c : cases) {
        answer(c.status, c.body);
        EXPECT_FALSE(chat_json("k", "s", "u")) << c.name;
    }
}

TEST_F(FixedChatService, EmptyErrorMembersDoNotCount) {
    // The empty or zero value of each JSON kind counts as no error, in contrast to the filled
    // object and the text "busy" in BrokenRepliesAreAbsent.
    for (const char* error : {"null", "false", "0", "\"\"", "[]", "{}"}) {
        answer(200, std::string(R"({"error":)") + error +
                        R"(,"choices":[{"message":{"content":"{\"codes\":[1]}"}}]})");
        EXPECT_TRUE(chat_json("k", "s", "u")) << error;
    }
}

TEST_F(FixedChatService, SlowReplyTimesOutWithOneRequest) {
    answer(200, reply_with_content(R"({"codes":[1]})"));
    slow_ = true;
    // The handler holds its reply back, so the call has to end by its own 0.5 second limit.
    EXPECT_FALSE(chat_json("k", "s", "u", 0.5));
    // Lets the waiting handler finish, so that stopping the server need not wait for it. The count
    // below then shows that the timeout led to no second attempt.
    server_.release_waiters();
    EXPECT_EQ(server_.requests().size(), 1u);
}

int free_loopback_port() {
    // Port 0 makes the system choose a free port. The listening socket is a temporary and is gone
    // when the function returns, which leaves the port without a listener.
    return zelmoro::testing::TcpSocket::listen_on("127.0.0.1", 0).local_port();
}

TEST(ChatClient, UnreachableServiceIsAbsent) {
    // A port that was just free: nothing listens there.
    const int port = free_loopback_port();
    ASSERT_GT(port, 0);
    const ScopedEnv env("ZELMORO_CHAT_API_BASE", "http://127.0.0.1:" + std::to_string(port));
    // The expected address holds a port chosen during this test, so the base must be read from the
    // environment after it was set. It has no trailing slash here, and the slash before the path
    // is added.
    EXPECT_EQ(DEEPSEEK_API_URL(), "http://127.0.0.1:" + std::to_string(port) + "/chat/completions");
    EXPECT_FALSE(chat_json("k", "s", "u", 2.0));
}

TEST(ChatClient, AnswerReason) {
    struct Case {
        const char* answer;
        const char* reason;
    };
    // A text is trimmed and a number such as 12 becomes text, while null, 0, false and a missing
    // member all give an empty reason.
    const Case cases[] = {{R"({"reason":"  近期热号 "})", "近期热号"},
                          {R"({"reason":null})", ""},
                          {R"({"reason":0})", ""},
                          {R"({"reason":false})", ""},
                          {R"({})", ""},
                          {R"({"reason":12})", "12"}};
    for (const auto& c : cases) {
        EXPECT_EQ(chat_answer_reason(core::Json::parse(c.answer)), c.reason) << c.answer;
    }
}

}  // namespace
}  // namespace zelmoro::ai
