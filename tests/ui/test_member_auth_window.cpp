// The member sign-in window and the way into the program, offscreen against a member site on
// loopback.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <memory>
#include <string>

#include "core/files.hpp"
#include "core/settings_file.hpp"
#include "member_site_double.hpp"
#include "support/temp_dir.hpp"
#include "ui/look.hpp"
#include "ui/message_box_prompter.hpp"
#include "ui/run.hpp"
#include "ui/signin/member_auth_window.hpp"
#include "window_support.hpp"

namespace zelmoro::testing {
namespace {

using namespace std::chrono_literals;
using member::AuthMode;
using member::MemberSiteDouble;
using member::userinfo_reply;
using ui::MemberAuthWindow;

constexpr const char* TOKEN = "member-token-1";

class SignIn : public ::testing::Test {
protected:
    // The body runs after the members below are initialised, so the site already has an origin to
    // put into the settings.
    SignIn() {
        settings_.member_site_url = site_.origin();
        settings_.member_username = "stored-name";
        settings_.platform_proxy = "";
    }

    std::unique_ptr<MemberAuthWindow> open() {
        auto window =
            std::make_unique<MemberAuthWindow>(settings_, member::member_client_for(settings_));
        // The lambda writes to the fixture, so a window must not outlive it; tests hold the window
        // in a local pointer, which goes first.
        QObject::connect(window.get(), &MemberAuthWindow::finished, [this] { finished_ = true; });
        window->show();
        return window;
    }

    // Fields are known by their order among the window's line edits: 0 account, 1 password, 2
    // confirmation, 3 mobile. A new or moved field shifts these indexes, and fill() then types
    // into the wrong place.
    static QLineEdit* entry(MemberAuthWindow& w, int index) {
        return w.findChildren<QLineEdit*>().at(index);
    }
    static void fill(MemberAuthWindow& w, const std::string& account, const std::string& password,
                     const std::string& confirm = "", const std::string& mobile = "") {
        entry(w, 0)->setText(QString::fromStdString(account));
        entry(w, 1)->setText(QString::fromStdString(password));
        entry(w, 2)->setText(QString::fromStdString(confirm));
        entry(w, 3)->setText(QString::fromStdString(mobile));
    }
    // Takes the first word-wrapped label as the status line, so another wrapped label found before
    // it would be read instead. Gives an empty string when none wraps.
    static std::string status(MemberAuthWindow& w) {
        for (auto* label : w.findChildren<QLabel*>()) {
            if (label->wordWrap()) return label->text().toStdString();
        }
        return {};
    }
    // Looks at the same label as status() and matches the colour as lower-case text in its style
    // sheet, so the same red written another way would not count.
    static bool status_is_red(MemberAuthWindow& w) {
        for (auto* label : w.findChildren<QLabel*>()) {
            if (label->wordWrap()) return label->styleSheet().contains("#e74c3c");
        }
        return false;
    }

    // Declared before the environment overrides because their initialisers read its path; members
    // are destroyed in reverse, so the directory also outlasts them.
    TempDir dir_;
    ScopedEnv app_root_{"ZELMORO_APP_ROOT", dir_.path().string()};
    ScopedEnv home_{"HOME", dir_.path().string()};
    ScopedEnv config_home_{"XDG_CONFIG_HOME", (dir_.path() / "config").string()};
    MemberSiteDouble site_;
    core::AppSettings settings_;
    bool finished_ = false;
};

TEST_F(SignIn, LayoutFollowsTheMode) {
    auto w = open();
    EXPECT_EQ(w->windowTitle().toStdString(), "Zelmoro — 会员登录");
    EXPECT_EQ(w->size(), QSize(400, 380));
    EXPECT_EQ(entry(*w, 0)->text().toStdString(), "stored-name");
    EXPECT_TRUE(w->findChild<QCheckBox*>()->isChecked());
    EXPECT_EQ(status(*w), "使用开奖网会员账号登录，或在开奖网网站注册的账号均可登录");
    fill(*w, "", "");
    w->_submit();
    EXPECT_EQ(status(*w), "请填写用户名");
    EXPECT_TRUE(status_is_red(*w));
    // The mode switch shows the mode's note, which is no error and is not red.
    w->_switch_mode(AuthMode::register_member);
    EXPECT_EQ(w->size(), QSize(400, 560));
    EXPECT_EQ(status(*w), "注册后将写入开奖网会员库，可在开奖网后台查看");
    EXPECT_FALSE(status_is_red(*w));
    // An error goes once the field it was about changes.
    fill(*w, "abc", "123456", "123456");
    entry(*w, 3)->setText("123");
    w->_submit();
    EXPECT_EQ(status(*w), "手机号格式不正确");
    EXPECT_TRUE(status_is_red(*w));
    entry(*w, 3)->setText("13800138000");
    EXPECT_EQ(status(*w), "注册后将写入开奖网会员库，可在开奖网后台查看");
    EXPECT_FALSE(status_is_red(*w));
    EXPECT_TRUE(entry(*w, 2)->isVisible());
    w->_switch_mode(AuthMode::login);
    EXPECT_FALSE(entry(*w, 2)->isVisible());
}

TEST_F(SignIn, TheKeyboardStartsInTheFirstEmptyField) {
    auto remembered = open();
    EXPECT_EQ(remembered->focusWidget(), entry(*remembered, 1));  // the name is filled in
    remembered.reset();
    settings_.member_username = "";
    auto fresh = open();
    EXPECT_EQ(fresh->focusWidget(), entry(*fresh, 0));
    fill(*fresh, "alice", "secret1");
    fresh->_switch_mode(AuthMode::register_member);
    EXPECT_EQ(fresh->focusWidget(), entry(*fresh, 2));  // the password's confirmation
}

TEST_F(SignIn, ADataFolderThatCannotBeMadeIsSaidAndEndsTheProgram) {
    ASSERT_TRUE(core::write_file_atomically(dir_.path() / "data", "in the folder's way").ok());
    auto prompter = std::make_shared<RecordingPrompter>();
    ui::MainAppServices services;
    services.prompter = prompter;
    EXPECT_EQ(ui::run(services), 1);
    ASSERT_EQ(prompter->boxes().size(), 1u);
    EXPECT_EQ(prompter->boxes()[0].kind, "error");
    EXPECT_NE(prompter->boxes()[0].text.find("无法创建数据文件夹"), std::string::npos);
}

TEST(QtsOwnTexts, SpeakTheSystemsLanguageOrChineseAndBoxTitlesShowWhole) {
    const QString loaded = ui::load_qt_translations();
    if (QLocale::system().language() == QLocale::C) {
        EXPECT_EQ(loaded, "zh_CN");
    } else {
        EXPECT_FALSE(loaded.isEmpty());
    }
    if (loaded == "zh_CN") {
        EXPECT_NE(QCoreApplication::translate("QPlatformTheme", "&Yes"), "&Yes");
    }

    const std::string title = "保存失败";
    int box_width = 0;
    int title_width = 0;
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box_width = box->width();
            title_width = QFontMetrics(box->font()).horizontalAdvance(box->windowTitle());
            box->accept();
        }
    });
    ui::MessageBoxPrompter().error(title, "x");
    EXPECT_GT(title_width, 0);
    EXPECT_GE(box_width, title_width + 160);
}

TEST_F(SignIn, ChecksComeBeforeAnyRequest) {
    // Every row uses the two-letter account, so the messages show the order of the checks:
    // password length, then matching passwords, then name length. The second row breaks both
    // length rules and still gets the password message. In login mode the short name is no error.
    struct Case {
        AuthMode mode;
        const char* account;
        const char* password;
        const char* confirm;
        const char* message;
    } cases[] = {
        {AuthMode::login, "ab", "12345", "", "密码至少 6 位"},
        {AuthMode::register_member, "ab", "12345", "12345", "密码至少 6 位"},
        {AuthMode::register_member, "ab", "123456", "654321", "两次密码不一致"},
        {AuthMode::register_member, "ab", "123456", "123456", "用户名至少 3 位"},
    };
    auto w = open();
    for (const auto& c : cases) {
        w->_switch_mode(c.mode);
        fill(*w, c.account, c.password, c.confirm);
        w->_submit();
        EXPECT_EQ(status(*w), c.message);
        EXPECT_FALSE(w->busy());
    }
    // Looked at after the last case, so one request from any of the four submissions fails the
    // test.
    EXPECT_TRUE(site_.requests().empty());
}

TEST_F(SignIn, SignsInThroughTheSiteAndIgnoresCloseWhileBusy) {
    site_.answer("/api/user/login", {200, userinfo_reply(TOKEN, "ab"), "application/json", 0.5});
    auto w = open();
    fill(*w, " ab ", "secret1 ");  // a two-character account is enough to sign in
    w->_submit();
    EXPECT_TRUE(w->busy());
    EXPECT_EQ(status(*w), "正在连接开奖网…");
    // Both ways of closing are tried straight after the submit, with no wait between, so the
    // answer has not been handled yet.
    w->_on_close();
    w->close();
    EXPECT_FALSE(finished_);
    ASSERT_TRUE(wait_until([&] { return finished_; }));
    EXPECT_TRUE(w->ok());
    ASSERT_TRUE(w->member());
    EXPECT_EQ(w->member()->token, TOKEN);
    EXPECT_EQ(w->settings().member_site_url, site_.origin());
    // The account goes trimmed, the password as typed (form-encoded).
    const auto body = site_.requests().at(0).body;
    // The ampersand fixes where the value ends; untrimmed spaces around the name would break the
    // match.
    EXPECT_NE(body.find("account=ab&"), std::string::npos) << body;
    // Form encoding may write the trailing space as a plus sign or as %20, and either is accepted.
    EXPECT_TRUE(body.find("password=secret1+") != std::string::npos ||
                body.find("password=secret1%20") != std::string::npos);
}

TEST_F(SignIn, RegistersAndForgetsTheTokenWhenNotRemembered) {
    site_.answer("/api/user/appregister", 200, userinfo_reply(TOKEN, "newbie"));
    auto w = open();
    w->_switch_mode(AuthMode::register_member);
    fill(*w, "newbie", "secret1", "secret1", "13800000000");
    // The box starts ticked. Cleared, it leaves the member signed in but with an empty token,
    // although the site did send one.
    w->findChild<QCheckBox*>()->setChecked(false);
    w->_submit();
    ASSERT_TRUE(wait_until([&] { return finished_; }));
    ASSERT_TRUE(w->member());
    EXPECT_EQ(w->member()->username, "newbie");
    EXPECT_EQ(w->member()->token, "");
    EXPECT_EQ(site_.requests().at(0).path, "/api/user/appregister");
}

TEST_F(SignIn, AFailedAnswerLeavesTheWindowOpenAndClosingEndsWithoutAMember) {
    // The HTTP status is 200, so the refusal has to be read from the code in the body; its msg is
    // what the user sees.
    site_.answer("/api/user/login", 200, R"({"code":1,"msg":"密码错误"})");
    auto w = open();
    fill(*w, "alice", "secret1");
    w->_submit();
    // Waits on busy() because a refused sign-in does not emit finished.
    ASSERT_TRUE(wait_until([&] { return !w->busy(); }));
    EXPECT_EQ(status(*w), "密码错误");
    EXPECT_TRUE(status_is_red(*w));
    EXPECT_FALSE(finished_);
    EXPECT_TRUE(w->findChildren<QPushButton*>().at(0)->isEnabled());
    // Unlike the close during a request, a close while idle finishes at once, without a member.
    w->close();
    EXPECT_TRUE(finished_);
    EXPECT_FALSE(w->ok());
}

// Closes the first window of type W that shows, after `then` ran on it.
template <class W>
void when_shown(std::function<void(W*)> then, bool* seen) {
    // Owned by the application, so a poll whose window never shows is still freed with it.
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [poll, then, seen] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* w = qobject_cast<W*>(top); w && w->isVisible()) {
                poll->deleteLater();
                *seen = true;
                // The flag is set before this call, so a window that opens while the callback is
                // still running finds it set; the check of main_seen below depends on that.
                then(w);
                return;
            }
        }
    });
    poll->start(20);
}

TEST_F(SignIn, AStoredTokenOpensTheMainWindowWithoutSigningInAndSignOutReturnsToTheGate) {
    site_.answer("/api/user/index", 200, R"({"code":0,"message":"欢迎"})");
    settings_.member_token = TOKEN;
    settings_.member_id = 7;
    // The program is handed only its services, so the stored member has to reach it through the
    // settings file.
    ASSERT_TRUE(core::save_settings(settings_));
    ScopedEnv feed("ZELMORO_API_BASE", "http://127.0.0.1:9");
    auto prompter = std::make_shared<RecordingPrompter>();
    prompter->answer_questions(true);
    ui::MainAppServices services;
    services.prompter = prompter;

    bool main_seen = false;
    bool sign_in_seen = false;
    bool sign_in_before_main = false;
    // Both polls start before run(), which does not return until the windows are done with.
    when_shown<MemberAuthWindow>(
        [&](MemberAuthWindow* w) {
            sign_in_before_main = !main_seen;
            // The sign-out cleared the stored member.
            EXPECT_EQ(w->findChildren<QLineEdit*>().at(0)->text().toStdString(), "");
            w->close();
        },
        &sign_in_seen);
    when_shown<ui::MainApp>([](ui::MainApp* w) { w->_member_logout(); }, &main_seen);
    ui::run(services);

    EXPECT_TRUE(main_seen);
    EXPECT_FALSE(sign_in_before_main);
    EXPECT_TRUE(sign_in_seen);
    EXPECT_TRUE(prompter->saw("question", "确定退出会员登录？退出后需重新登录才能使用软件。"));
    const auto saved = core::load_settings();
    EXPECT_EQ(saved.member_token, "");
    EXPECT_EQ(saved.member_id, 0);
}

}  // namespace
}  // namespace zelmoro::testing
