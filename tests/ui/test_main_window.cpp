// The main window driven offscreen against the sandbox world as a process.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app_version.hpp"
#include "core/catalogue.hpp"
#include "core/clock.hpp"
#include "core/files.hpp"
#include "core/numbers.hpp"
#include "core/records_store.hpp"
#include "core/run_log.hpp"
#include "core/settings_file.hpp"
#include "member/member_client.hpp"
#include "sandbox_window.hpp"
#include "scripted_platform.hpp"
#include "support/loopback_server.hpp"
#include "support/sandbox_process.hpp"
#include "support/temp_dir.hpp"
#include "ui/adverts/ad_frames.hpp"
#include "ui/adverts/advert_slots.hpp"
#include "ui/balls.hpp"
#include "ui/main_window/main_app.hpp"
#include "ui/main_window/real_start_gate.hpp"
#include "ui/settings/settings_form.hpp"
#include "window_support.hpp"

namespace zelmoro::testing {
namespace {

using namespace std::chrono_literals;
using ui::MainApp;
using ui::MainAppServices;

// Stored as the chat key in the settings while ZELMORO_CHAT_API_BASE points at the sandbox's chat
// origin, so the key and the address are set up together by the fixture.
constexpr const char* SANDBOX_CHAT_KEY = "sk-sandbox-chat";

// Tests change settings_ and member_ first and call open() afterwards, because open() hands the
// window what they hold at that moment. A closed window deletes itself and window_ turns null, so
// open() may then be called again to act out a restart.
class MainWindow : public SandboxWindowTest {
protected:
    // The base class is built first, so sandbox_ already exists when chat_base_ asks it for an
    // origin. FastWorld passes 3 here to get several periods within one test.
    explicit MainWindow(int period_seconds = 60)
        : SandboxWindowTest(period_seconds),
          chat_base_("ZELMORO_CHAT_API_BASE", sandbox_.origin("chat-completion")) {
        settings_.deepseek_api_key = SANDBOX_CHAT_KEY;
        member_.username = "demo";
    }

    // Without a platform the services keep their own factory. With one, the factory ignores its
    // arguments and hands out the caller's object, so a test can script it and read its counters
    // while the window uses it.
    MainApp* open(std::shared_ptr<platform::PlatformSurface> platform = nullptr) {
        MainAppServices services;
        if (platform) {
            services.make_platform = [platform](const std::string&, double,
                                                const std::optional<std::string>&) {
                return platform;
            };
        }
        return open_window(member_, std::move(services));
    }

    // Looks the widget up in the window open at the time of the call. A pointer got this way dies
    // with its window, so it must be fetched again after a close and a new open().
    template <class W>
    W* find(const char* name) {
        return find_child<W>(*window_, name);
    }
    std::string text(const char* label) { return label_text(*window_, label); }

    // Held as a member so that the override covers every window the test opens.
    ScopedEnv chat_base_;
    member::MemberInfo member_;
};

TEST_F(MainWindow, APollAppliesTheCurrentDraw) {
    open();
    EXPECT_EQ(window_->windowTitle().toStdString(), "Zelmoro — 极速赛车");
    // Read before the wait below, since applying the first draw replaces this text.
    EXPECT_EQ(text("draw_status"), "正在连接...");
    ASSERT_TRUE(wait_until([&] { return window_->current_draw().has_value(); }));
    const auto draw = *window_->current_draw();
    EXPECT_EQ(text("draw_issue"), draw.last_issue);
    EXPECT_EQ(text("next_issue"), draw.next_issue);
    // rfind with position 0 compared to 0 is a prefix test: with a draw_count of 12 the label must
    // begin with "今日第 12/", and whatever follows the slash is left open.
    EXPECT_EQ(text("draw_status").rfind("今日第 " + std::to_string(draw.draw_count) + "/", 0), 0u);
    // Either form is right, depending on the moment the draw lands: a time with a colon, or a text
    // that begins with 开奖中.
    const std::string countdown = text("countdown");
    EXPECT_TRUE(countdown.find(':') != std::string::npos || countdown.rfind("开奖中", 0) == 0)
        << countdown;
    // The header shows the simulated account of a simulate-mode start.
    EXPECT_EQ(text("header_account"), "模拟账户");
    EXPECT_EQ(text("header_balance"), "余额 10000.00 元");
    EXPECT_EQ(text("today_pl"), "+0.00");
    EXPECT_EQ(text("version"), std::string("Zelmoro v") + core::app_version());
}

TEST_F(MainWindow, TheFirstDrawIsAskedForAtOnce) {
    // The interval is 60 seconds and the wait below 10, so the draw can only come in time if the
    // window asks on opening instead of after its first interval.
    settings_.poll_interval_ms = 60000;
    open();
    EXPECT_TRUE(wait_until([&] { return window_->current_draw().has_value(); }, 10s));
}

// At the opening size and at the smallest, every card keeps its minimum size and nothing
// overlaps: the left column and the records table scroll instead.
TEST_F(MainWindow, NoCardIsSqueezedBelowItsMinimumSize) {
    open();
    // Both sizes are read when the list is built, so the first one is the opening size and not the
    // result of a resize in the loop.
    for (const QSize size : {window_->size(), window_->minimumSize()}) {
        window_->resize(size);
        // The layout settles through posted events, so the cards have their new sizes only after
        // the event loop has run.
        spin_events(100ms);
        for (const auto* card : window_->findChildren<QGroupBox*>()) {
            EXPECT_GE(card->width(), card->minimumSizeHint().width())
                << card->title().toStdString() << " at " << size.width() << "x" << size.height();
            EXPECT_GE(card->height(), card->minimumSizeHint().height())
                << card->title().toStdString() << " at " << size.width() << "x" << size.height();
        }
    }
}

TEST_F(MainWindow, TheLeftColumnStaysPutWhenTheFirstDrawArrives) {
    // The draws pass through a relay that holds them until the window has been measured.
    LoopbackServer relay;
    const std::string feed = sandbox_.draw_origin();
    // Each request is held until release_waiters() or the time limit, then passed on to the
    // sandbox with its status, body and content type. If the sandbox gives no reply, the window
    // gets a 502. The feed address is captured by value, the relay by reference.
    relay.http().get(".*", [&relay, feed](const http::Request& req, http::Response& res) {
        relay.wait_or_release(30);
        httplib::Client sandbox(feed);
        if (auto reply = sandbox.Get(req.target)) {
            res.status = reply->status;
            res.set_content(reply->body, reply->get_header_value("Content-Type"));
        } else {
            res.status = 502;
        }
    });
    relay.start();
    // Set before open() so that the very first request already goes through the relay.
    ScopedEnv api_base("ZELMORO_API_BASE", relay.origin());
    open();
    // A request seen at the relay proves that the window has asked and is being kept waiting. The
    // check after the pause confirms that the first measurement is taken with no draw applied.
    ASSERT_TRUE(wait_until([&] { return !relay.requests().empty(); }));
    spin_events(300ms);
    ASSERT_FALSE(window_->current_draw().has_value());
    const char* controls[] = {"martingale_text", "bet_code_count", "profit_target", "loss_limit"};
    // Positions are mapped to the window, not to the parent, so a control also counts as moved
    // when a container around it shifts.
    const auto places = [&] {
        // Left, top, width and height in the window.
        std::vector<std::array<int, 4>> rects;
        for (const char* name : controls) {
            auto* control = find<QWidget>(name);
            const QPoint at = control->mapTo(window_, QPoint(0, 0));
            rects.push_back({at.x(), at.y(), control->width(), control->height()});
        }
        return rects;
    };
    const auto before = places();

    relay.release_waiters();
    ASSERT_TRUE(wait_until([&] { return window_->current_draw().has_value(); }, 10s));
    // current_draw() alone does not show that the balls are on screen. The first row gets its
    // labels when it is filled, and only then could it have pushed the column about.
    ASSERT_TRUE(wait_until([&] {
        return !window_->findChildren<ui::BallRow*>().front()->findChildren<QLabel*>().isEmpty();
    }));
    spin_events(300ms);
    const auto after = places();
    for (std::size_t i = 0; i < std::size(controls); ++i) {
        EXPECT_EQ(after[i], before[i]) << controls[i];
    }
}

TEST_F(MainWindow, WithNeitherModeChosenTheStoredModeStaysAndNoAccountIsClaimed) {
    // A value that matches neither radio button. Saving must write it back as it was, and starting
    // must refuse with a warning instead of picking a mode.
    settings_.bet_mode = "sideways";
    open();
    EXPECT_FALSE(find<QRadioButton>("mode_simulate")->isChecked());
    EXPECT_FALSE(find<QRadioButton>("mode_real")->isChecked());
    EXPECT_NE(text("header_account"), "模拟账户");
    window_->_save_settings();
    EXPECT_EQ(core::load_settings().bet_mode, "sideways");
    window_->_start_auto();
    EXPECT_FALSE(window_->auto_running());
    EXPECT_TRUE(prompter_->saw("warning", "请选择投注模式"));
}

// Done while stopped, the switch writes the new game to the file and nothing else: a run's
// unsaved values stay unsaved, and a racing position the five-digit game lacks is held to its
// last.
TEST_F(MainWindow, LotterySwitchIsRefusedWhileRunningAndDoneWhileStopped) {
    // Stored as 8. After the switch to lottery 10010 the file must hold 5.
    settings_.bet_position = 8;
    ASSERT_TRUE(core::save_settings(settings_));
    open();
    auto* combo = find<QComboBox>("lottery_combo");
    const auto& other = core::get_lottery("10010");
    auto* amounts = find<QLineEdit>("martingale_text");
    const QString saved_amounts = amounts->text();
    // Typed but not saved: the run starts by 3,6, while the file checked after the switch must
    // still hold the amounts from settings_.
    amounts->setText("3,6");
    window_->_start_auto();
    ASSERT_TRUE(window_->auto_running());
    combo->setCurrentText(QString::fromStdString(other.name));
    // The handler is called directly, so the attempt happens at a known point. Being refused, it
    // must also put the combo back, or the window would show one game while polling another.
    window_->_on_lottery_changed();
    EXPECT_TRUE(prompter_->saw("warning", "请先停止自动投注再切换彩种"));
    EXPECT_EQ(combo->currentText().toStdString(), "极速赛车");
    EXPECT_EQ(window_->settings().lot_code, "10037");
    // The generation counts the switches that went through. Still 0, it leaves polls already under
    // way valid.
    EXPECT_EQ(window_->poll_generation(), 0);

    window_->_stop_auto();
    EXPECT_EQ(find<QLabel>("auto_status")->text().toStdString(), "已手动停止");
    combo->setCurrentText(QString::fromStdString(other.name));
    window_->_on_lottery_changed();
    // Moves from 0 to 1 with the switch, so an answer to a poll sent earlier can be told from a
    // current one.
    EXPECT_EQ(window_->poll_generation(), 1);
    EXPECT_EQ(window_->settings().lot_code, other.lot_code);
    EXPECT_EQ(window_->settings().platform_lottery_id, other.platform_lottery_id);
    EXPECT_EQ(window_->windowTitle().toStdString(), "Zelmoro — " + other.name);
    EXPECT_EQ(text("draw_status"), "正在切换彩种...");
    EXPECT_EQ(text("draw_issue"), "—");
    const auto file = core::load_settings();
    EXPECT_EQ(file.lot_code, other.lot_code);
    EXPECT_EQ(file.bet_position, 5);
    EXPECT_EQ(file.martingale_amounts, settings_.martingale_amounts);
    // Choosing the lottery already selected changes nothing.
    window_->_on_lottery_changed();
    EXPECT_EQ(window_->poll_generation(), 1);
    EXPECT_TRUE(wait_until([&] { return window_->current_draw().has_value(); }));
    // With the run's edit taken back, nothing is left unsaved.
    amounts->setText(saved_amounts);
    // Counted before closing, so that a question about unsaved edits would show up as one box
    // more.
    const std::size_t boxes_before = prompter_->boxes().size();
    window_->close();
    spin_events(50ms);
    EXPECT_TRUE(window_.isNull());
    EXPECT_EQ(prompter_->boxes().size(), boxes_before);
}

TEST_F(MainWindow, AStaleResultIsDroppedButClearsTheInFlightFlag) {
    open();
    ASSERT_TRUE(wait_until([&] { return window_->current_draw().has_value(); }));
    // A copy, because the switch below empties the window's current draw.
    const core::CurrentDraw old_draw = *window_->current_draw();
    auto* combo = find<QComboBox>("lottery_combo");
    combo->setCurrentText(QString::fromStdString(core::LOTTERIES().at(2).name));
    window_->_on_lottery_changed();
    const std::string new_code = window_->settings().lot_code;
    // A result counts only when both its lottery and its generation are current, so the table has
    // each one wrong alone and both wrong together. The first lottery is 10037 at generation 0,
    // and the switch leads to generation 1.
    struct Case {
        const char* name;
        std::string lot_code;
        int generation;
    } stale[] = {
        {"old lottery, old generation", "10037", 0},
        {"new lottery, old generation", new_code, 0},
        {"old lottery, new generation", "10037", 1},
    };
    // No events run between the switch and the last check, so a real answer for the new lottery
    // cannot come in and fill current_draw() meanwhile.
    for (const auto& c : stale) {
        window_->_on_draw_polled(old_draw, c.lot_code, c.generation);
        EXPECT_FALSE(window_->current_draw().has_value()) << c.name;
        EXPECT_FALSE(window_->draw_fetch_inflight()) << c.name;
        EXPECT_EQ(text("draw_issue"), "—") << c.name;
    }
    // The same draw is taken once its lottery and generation match, which shows that the decision
    // rests on those two and not on the content of the draw.
    window_->_on_draw_polled(old_draw, new_code, 1);
    EXPECT_EQ(text("draw_issue"), old_draw.last_issue);
}

TEST_F(MainWindow, StartWithAnIncompleteFormChangesNothing) {
    open();
    // A semicolon does not separate amounts, so the field cannot be read. Start answers with a
    // general warning, while Save names the field.
    find<QLineEdit>("martingale_text")->setText("1;2");
    window_->_start_auto();
    EXPECT_TRUE(prompter_->saw("warning", "请先完善投注设置"));
    EXPECT_FALSE(window_->auto_running());
    EXPECT_FALSE(window_->engine().running());
    // Save names the first failing check.
    window_->_save_settings();
    EXPECT_TRUE(prompter_->saw("warning", "单注金额格式不正确，请用逗号分隔数字"));
}

TEST_F(MainWindow, SaveCompletesTheAddressAndKeepsTheMember) {
    // Set only through settings_ and never typed into the form, so a save built from the form's
    // fields alone would lose the token.
    settings_.member_token = "member-token";
    settings_.member_username = "demo";
    open();
    find<QLineEdit>("site_url")->setText("bet.example");
    // A full-width comma, blanks and a plain comma all separate, and 8.9 is cut to 8, not rounded
    // to 9, so the field and the file get 1,2,4,8.
    find<QLineEdit>("martingale_text")->setText("1，2  4,8.9");
    // The sign is dropped: -50 is shown and stored as 50.
    find<QLineEdit>("loss_limit")->setText("-50");
    window_->_save_settings();
    EXPECT_TRUE(prompter_->saw("information", "设置已保存"));
    EXPECT_EQ(find<QLineEdit>("site_url")->text().toStdString(), "https://bet.example");
    EXPECT_EQ(find<QLineEdit>("martingale_text")->text().toStdString(), "1,2,4,8");
    EXPECT_EQ(find<QLineEdit>("loss_limit")->text().toStdString(), "50");
    const auto saved = core::load_settings();
    EXPECT_EQ(saved.bet_site_url, "https://bet.example");
    EXPECT_EQ(saved.loss_limit, 50);
    EXPECT_EQ(saved.member_token, "member-token");
}

TEST_F(MainWindow, ThePlatformAccountIsKeptAcrossARestartAndASave) {
    settings_.platform_username = "demo";
    settings_.platform_password = "secret";
    ASSERT_TRUE(core::save_settings(settings_));
    // Read back from the file, so the window starts from what a restart would find and not from
    // the values set above.
    settings_ = core::load_settings();
    open();
    EXPECT_EQ(find<QLineEdit>("platform_user")->text().toStdString(), "demo");
    auto* password = find<QLineEdit>("platform_pass");
    // The stored password is not put into the entry. An empty entry therefore means unchanged
    // until someone edits it.
    EXPECT_TRUE(password->text().isEmpty());
    // Passing through the untouched password entry, then saving, keeps both.
    QFocusEvent focus_out(QEvent::FocusOut);
    // sendEvent delivers the event before it returns, so the entry has handled losing the focus by
    // the time of the save.
    QCoreApplication::sendEvent(password, &focus_out);
    window_->_save_settings();
    EXPECT_EQ(core::load_settings().platform_username, "demo");
    EXPECT_EQ(core::load_settings().platform_password, "secret");
    window_->close();
    spin_events(50ms);

    settings_ = core::load_settings();
    open();
    EXPECT_EQ(find<QLineEdit>("platform_user")->text().toStdString(), "demo");
    // A password typed and then deleted is saved empty.
    find<QLineEdit>("platform_pass")->setText("x");
    // The entry was already empty, and Qt reports a text change only when the text differs. Typing
    // "x" first makes the deletion a real edit, which is what sets it apart from the untouched
    // entry above.
    find<QLineEdit>("platform_pass")->setText("");
    window_->_save_settings();
    EXPECT_EQ(core::load_settings().platform_password, "");
}

// Closing, or signing the member out, over unsaved edits asks; saving writes them, discarding
// drops them, cancelling keeps the window open with the edits in it and the member signed in.
// A window with no edits closes without a word.
TEST_F(MainWindow, EndingWithUnsavedEditsAsksToSaveDiscardOrCancel) {
    settings_.member_token = "member-token";
    ASSERT_TRUE(core::save_settings(settings_));
    // In the form's own wording, so it can be compared with the field and typed back into it.
    const std::string saved_limit = ui::loss_limit_text(settings_.loss_limit);
    enum class Ending { CLOSE, MEMBER_SIGN_OUT };
    struct Case {
        Ending ending;
        ui::UnsavedChoice choice;
        bool stays_open;
        std::string limit_in_file;
    } cases[] = {
        {Ending::CLOSE, ui::UnsavedChoice::CANCEL, true, saved_limit},
        {Ending::CLOSE, ui::UnsavedChoice::DISCARD, false, saved_limit},
        {Ending::CLOSE, ui::UnsavedChoice::SAVE, false, "77"},
        {Ending::MEMBER_SIGN_OUT, ui::UnsavedChoice::CANCEL, true, saved_limit},
        {Ending::MEMBER_SIGN_OUT, ui::UnsavedChoice::DISCARD, false, saved_limit},
        {Ending::MEMBER_SIGN_OUT, ui::UnsavedChoice::SAVE, false, "77"},
    };
    for (const auto& c : cases) {
        // The ending counts in tens and the choice in units, so one number in a failure message
        // names the case.
        SCOPED_TRACE(static_cast<int>(c.choice) + 10 * static_cast<int>(c.ending));
        // Written afresh for each case, because a SAVE case leaves 77 in the file and a completed
        // sign-out leaves the token empty.
        ASSERT_TRUE(core::save_settings(settings_));
        open();
        const std::size_t boxes_before = prompter_->boxes().size();
        find<QLineEdit>("loss_limit")->setText("77");
        prompter_->answer_unsaved(c.choice);
        const bool signs_out = c.ending == Ending::MEMBER_SIGN_OUT;
        if (signs_out) {
            // Signing out asks its own question first. It is answered yes here so that the unsaved
            // question comes up as the second box.
            prompter_->answer_next({true});
            find<QPushButton>("member_logout")->click();
        } else {
            window_->close();
        }
        spin_events(50ms);
        const auto boxes = prompter_->boxes();
        // With no boxes before, closing must put the unsaved question at index 0 and signing out
        // at index 1. The size is asserted first so that the index below stays in range.
        ASSERT_GT(boxes.size(), boxes_before + (signs_out ? 1 : 0));
        EXPECT_EQ(boxes[boxes_before + (signs_out ? 1 : 0)].kind, "unsaved");
        // isNull() is asked first because a window that has closed is gone and must not be
        // touched.
        EXPECT_EQ(!window_.isNull() && window_->isVisible(), c.stays_open);
        const auto file = core::load_settings();
        EXPECT_EQ(ui::loss_limit_text(file.loss_limit), c.limit_in_file);
        // The token is cleared only by a sign-out that went through. Cancelled, or with a plain
        // close, it stays in the file.
        EXPECT_EQ(file.member_token.empty(), signs_out && !c.stays_open);
        // Only the CANCEL cases get here. Putting the saved limit back leaves nothing unsaved, so
        // this close asks nothing and the next case starts without a window.
        if (window_) {
            EXPECT_EQ(find<QLineEdit>("loss_limit")->text().toStdString(), "77");
            find<QLineEdit>("loss_limit")->setText(QString::fromStdString(saved_limit));
            window_->close();
            spin_events(50ms);
        }
    }
    ASSERT_TRUE(window_.isNull());
    ASSERT_TRUE(core::save_settings(settings_));
    open();
    const std::size_t boxes_before = prompter_->boxes().size();
    window_->close();
    spin_events(50ms);
    EXPECT_TRUE(window_.isNull());
    EXPECT_EQ(prompter_->boxes().size(), boxes_before);
}

TEST_F(MainWindow, AStartByUnsavedValuesSaysSoAndRunsByThem) {
    open();
    find<QLineEdit>("martingale_text")->setText("3,6");
    window_->_start_auto();
    ASSERT_TRUE(window_->auto_running());
    EXPECT_EQ(text("auto_status"), "按未保存的表单设置运行");
    EXPECT_EQ(window_->engine().settings().martingale_amounts, (std::vector<double>{3, 6}));
    window_->_stop_auto();
    // Once saved, the form and the file agree, so the next start has no reason to show the note
    // about unsaved values.
    window_->_save_settings();
    window_->_start_auto();
    EXPECT_NE(text("auto_status"), "按未保存的表单设置运行");
}

// The ladder left at its third step by the last run (before the window was closed) goes on
// there, and says so; checked, the box starts it from the first step, once.
TEST_F(MainWindow, AStartSaysWhereTheLadderGoesOnAndCanTakeItFromTheFirstStep) {
    betting::RunState left;
    left.lottery = settings_.lot_code;
    // Steps count from 0 here and from 1 on screen, so 2 is shown as 第3级.
    left.simulate_step = 2;
    // Written before open() so that the window finds it as the state left by an earlier run.
    ASSERT_TRUE(
        betting::RunStateStore(dir_.path() / "data" / betting::RUN_STATE_FILE).save(left).ok());
    open();
    window_->_start_auto();
    ASSERT_TRUE(window_->auto_running());
    EXPECT_TRUE(text("auto_status").ends_with("（倍投从第3级继续）")) << text("auto_status");
    window_->_stop_auto();

    find<QCheckBox>("ladder_first_step")->setChecked(true);
    window_->_start_auto();
    EXPECT_TRUE(text("auto_status").ends_with("（倍投从第1级开始）")) << text("auto_status");
    EXPECT_EQ(window_->engine().state().martingale_index, 0);
    // The box clears itself on the start that used it, so a later start goes on from where the
    // ladder stands.
    EXPECT_FALSE(find<QCheckBox>("ladder_first_step")->isChecked());
}

TEST_F(MainWindow, PlatformLoginAndLogoutAgainstThePlatformSurface) {
    // Shared with the window, so the test can count logins and script failures on the very object
    // the window calls.
    auto platform = std::make_shared<ScriptedPlatform>();
    open(platform);
    find<QRadioButton>("mode_real")->setChecked(true);
    // Choosing the real mode changes the header at once, without a save and before any login.
    EXPECT_EQ(text("header_account"), "未登录");
    EXPECT_EQ(text("header_balance"), "余额 —");
    find<QLineEdit>("platform_user")->setText(" alice ");
    // The two trailing blanks belong to the password: it shows eight asterisks and reaches the
    // platform and the file unchanged, while the blanks around alice are trimmed.
    find<QLineEdit>("platform_pass")->setText("secret  ");
    EXPECT_EQ(find<QLineEdit>("platform_pass")->displayText().toStdString(), "********");
    // Pressed twice quickly: one login.
    window_->_do_login();
    // No events run between the two calls, so the first login is still out when the second is
    // made. login_calls() must be 1 in the end.
    window_->_do_login();
    EXPECT_EQ(text("login_status"), "等待浏览器登录...");
    // While the browser waits for the person, neither sign-in button starts another.
    EXPECT_FALSE(find<QPushButton>("login_button")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("confirm_button")->isEnabled());
    ASSERT_TRUE(wait_until([&] { return text("login_status").rfind("已登录：alice", 0) == 0; }));
    EXPECT_EQ(platform->login_calls(), 1);
    EXPECT_EQ(platform->last_login_password(), "secret  ");
    EXPECT_TRUE(find<QPushButton>("logout_button")->isEnabled());
    EXPECT_EQ(text("header_account"), "账号 alice");
    EXPECT_EQ(text("header_balance"), "余额 --");
    const auto saved = core::load_settings();
    EXPECT_EQ(saved.platform_username, "alice");
    EXPECT_EQ(saved.platform_password, "secret  ");  // as typed, blanks and all

    // The day's first real start says what is at stake and asks; declined, nothing starts.
    prompter_->answer_next({false});
    window_->_start_auto();
    EXPECT_FALSE(window_->auto_running());
    // Taken as a copy of the latest box, to compare the question with the account and settings it
    // must name.
    const auto asked = prompter_->boxes().back();
    EXPECT_EQ(asked.kind, "question");
    EXPECT_EQ(asked.title, ui::REAL_START_TITLE);
    EXPECT_EQ(asked.text, ui::real_start_question("alice", window_->settings()));
    prompter_->answer_next({true});
    window_->_start_auto();
    EXPECT_TRUE(window_->auto_running());
    window_->_stop_auto();
    const std::size_t boxes_before = prompter_->boxes().size();
    window_->_start_auto();  // once a day
    EXPECT_TRUE(window_->auto_running());
    EXPECT_EQ(prompter_->boxes().size(), boxes_before);

    window_->_do_logout();
    EXPECT_EQ(text("login_status"), "未登录");
    EXPECT_EQ(text("header_account"), "未登录");
    EXPECT_FALSE(find<QPushButton>("logout_button")->isEnabled());
    find<QRadioButton>("mode_simulate")->setChecked(true);
    EXPECT_EQ(text("header_account"), "模拟账户");

    // Both ways of signing in are tried, each as a pointer to its method. The message shown is
    // that method's own prefix followed by the platform's error.
    struct Case {
        void (MainApp::*start)();
        const char* error;
        const char* shown;
    } failures[] = {
        {&MainApp::_do_login, "浏览器启动失败", "登录异常：浏览器启动失败"},
        {&MainApp::_confirm_browser_login, "页面无响应", "确认登录异常：页面无响应"},
    };
    for (const auto& c : failures) {
        platform->fail_next_login(c.error);
        (window_->*c.start)();
        ASSERT_TRUE(wait_until([&] { return prompter_->saw("error", c.shown); })) << c.shown;
        // A failed login must leave the window as it was before, with the button enabled again so
        // that the person can retry.
        EXPECT_EQ(text("login_status"), "未登录");
        EXPECT_TRUE(find<QPushButton>("login_button")->isEnabled());
    }
}

TEST_F(MainWindow, AdvertsOfTheMemberSiteShowAndABrokenImageKeepsThePlaceholder) {
    const std::string site = sandbox_.origin("member-site");
    settings_.member_site_url = site;
    settings_.platform_proxy = "";
    // A real sign-in at the sandbox's member site, so the window is opened with the member record
    // that the site itself returned.
    const auto signed_in = member::MemberClient(site).login("demo", "demo1234");
    ASSERT_TRUE(signed_in.success && signed_in.member) << signed_in.message;
    member_ = *signed_in.member;
    // The placeholder is text, so a slot shows an image only when its text is empty and its pixmap
    // is not null.
    const auto slot_shows_image = [&](int index) {
        const auto* label =
            window_->findChild<QLabel*>(("ad_slot_" + std::to_string(index)).c_str());
        return label && label->text().isEmpty() && !label->pixmap().isNull();
    };

    // The animation's address answers with an error page for every render of this window.
    httplib::Client admin(site);
    // Queued before the window opens and limited to this one path, so the picture for slot 0 still
    // loads while slot 1 fails.
    const auto queued =
        admin.Post("/__admin/faults", R"({"kind": "http_500", "count": 100, "path": "/ads/2.gif"})",
                   "application/json");
    ASSERT_TRUE(queued && queued->status == 200);
    open();
    ASSERT_TRUE(wait_until([&] { return window_->adverts().frame_count(0) == 1; }, 15s));
    // Waiting for the loading to end gives the 0 frames of slot 1 their meaning: the image failed
    // and is not merely late.
    ASSERT_TRUE(wait_until([&] { return !window_->adverts().loading(); }, 15s));
    EXPECT_TRUE(slot_shows_image(0));
    EXPECT_EQ(window_->adverts().frame_count(1), 0);
    EXPECT_FALSE(slot_shows_image(1));
    window_->close();
    spin_events(100ms);
    ASSERT_TRUE(admin.Post("/__admin/faults/clear", "{}", "application/json"));

    // Served whole, the animation plays at the delays written in the file.
    open();
    auto& adverts = window_->adverts();
    // The test loads the same file itself, to have the frame count and the delays to hold the
    // window against.
    const auto gif = ui::load_ad_frames(site + "/ads/2.gif", ui::AD_SLOT_MIN_SIZE, 10);
    ASSERT_GT(gif.frames.size(), 1u);
    ASSERT_TRUE(wait_until([&] { return adverts.frame_count(1) > 1; }, 15s));
    EXPECT_EQ(adverts.frame_count(1), static_cast<int>(gif.frames.size()));
    EXPECT_TRUE(slot_shows_image(0));
    // Gets an entry whenever the shown frame changes. With three frames it takes four entries to
    // finish, such as 0, 1, 2, 0, so the animation must go on past its last frame.
    std::vector<int> seen;
    ASSERT_TRUE(wait_until(
        [&] {
            const int frame = adverts.shown_frame(1);
            if (seen.empty() || seen.back() != frame) {
                seen.push_back(frame);
                EXPECT_EQ(adverts.shown_frame_delay_ms(1), gif.delays_ms[frame]);
            }
            return seen.size() > gif.frames.size();
        },
        15s));
    EXPECT_TRUE(slot_shows_image(1));
}

// Stands in for the desktop's file manager: keeps the addresses it was asked to open.
class UrlRecorder final : public QObject {
    Q_OBJECT

public:
    std::vector<QUrl> opened;

public slots:
    // QDesktopServices calls this by name through the meta-object system. It must stay a slot of a
    // Q_OBJECT class, and its name must match the "open" given to setUrlHandler.
    void open(const QUrl& url) { opened.push_back(url); }
};

// Periods of 3 seconds, so that bets are placed and settled within the waits of these tests.
class FastWorld : public MainWindow {
protected:
    FastWorld() : MainWindow(3) {}
};

TEST_F(FastWorld, SimulateAutoBettingRecordsAndSettlesBets) {
    open();
    window_->_start_auto();
    ASSERT_TRUE(window_->auto_running());
    EXPECT_FALSE(find<QPushButton>("start_button")->isEnabled());
    // Counts won and lost bets only, reading the records again on each call. A bet still waiting
    // for its draw does not count.
    const auto settled = [&] {
        const auto records = records_->load_records(std::nullopt, false);
        return std::count_if(records.begin(), records.end(), [](const core::BetRecord& r) {
            return r.status == core::BetStatus::WON || r.status == core::BetStatus::LOST;
        });
    };
    ASSERT_TRUE(wait_until([&] { return settled() >= 2; }, 40s));
    // The header follows the records after the next tick.
    const auto header_matches = [&] {
        const double pl = records_->today_profit_loss(std::nullopt, false, true);
        return text("today_pl") == core::format_signed(pl) &&
               text("header_balance") == "余额 " + core::format_fixed(10000 + pl) + " 元";
    };
    EXPECT_TRUE(wait_until(header_matches, 10s));
    EXPECT_EQ(text("profit_title"), "模拟盈亏");
    for (const auto& r : records_->load_records(std::nullopt, false)) {
        EXPECT_EQ(r.bet_mode, "simulate");
    }
    window_->_stop_auto();
    EXPECT_FALSE(window_->engine().running());
    EXPECT_TRUE(find<QPushButton>("start_button")->isEnabled());
    // The line keeps saying that the run stopped while the draws go on.
    EXPECT_EQ(text("auto_status"), "已手动停止");
    // Longer than one 3-second period, so at least one more draw falls due while the line must
    // stay as it is.
    spin_events(4s);
    EXPECT_EQ(text("auto_status"), "已手动停止");

    // The run log in the data folder tells the run; "打开日志" opens its folder.
    const auto logs = dir_.path() / "data" / "logs";
    const auto log_file = core::RunLog::day_file(logs, core::local_day(clock_->now()));
    std::string logged;
    // A file that is not there yet reads as empty and is tried again. The stop line is written
    // after the others, so once it is there the lines checked below can be looked for.
    ASSERT_TRUE(wait_until(
        [&] {
            logged = core::read_file(log_file).value_or("");
            return logged.find(" 停止 已手动停止") != std::string::npos;
        },
        5s))
        << logged;
    for (const char* line :
         {" 开奖 第 ", " 启动 模拟运行中 · AI计划", " 投注 期号 ", " 结算 期号 "}) {
        EXPECT_NE(logged.find(line), std::string::npos) << line << " missing from:\n" << logged;
    }
    UrlRecorder file_manager;
    QDesktopServices::setUrlHandler("file", &file_manager, "open");
    find<QPushButton>("open_logs_button")->click();
    // The handler is registered for the whole process and points at a local object, so it is taken
    // out before the assertion below, which could leave the test early.
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(file_manager.opened.size(), 1u);
    EXPECT_EQ(file_manager.opened[0], QUrl::fromLocalFile(QString::fromStdString(logs.string())));
    // Where no file manager answers, the window still says where the folder is.
    EXPECT_EQ(text("log_folder"), "日志文件夹：" + logs.string());
}

TEST_F(FastWorld, BetsThatCannotBeWrittenAreSaidOnce) {
    auto platform = std::make_shared<ScriptedPlatform>();
    platform->set_logged_in(true);
    open(platform);
    const auto day_file = records_->day_file();
    // A directory in place of the day's file makes writing fail whatever the user's rights. The
    // entry inside keeps it from being removed or replaced as an empty directory would be.
    std::filesystem::create_directories(day_file / "in-the-way");
    window_->_start_auto();
    ASSERT_TRUE(window_->auto_running());
    // Counts by title, so that other messages of the window do not disturb the result.
    const auto boxes_titled = [&](const std::string& title) {
        const auto boxes = prompter_->boxes();
        return std::count_if(boxes.begin(), boxes.end(),
                             [&](const auto& box) { return box.title == title; });
    };
    // Simulated bets: one box however many periods go by unrecorded.
    ASSERT_TRUE(wait_until([&] { return boxes_titled("投注记录无法写入") == 1; }, 20s));
    // Two more periods of 3 seconds pass in this time, each a chance for a second box.
    spin_events(7s);
    EXPECT_EQ(boxes_titled("投注记录无法写入"), 1);
    EXPECT_TRUE(records_->load_records(std::nullopt, false).empty());
    window_->_stop_auto();

    // Once the file can be written again, bets are recorded and nothing more is said.
    std::filesystem::remove_all(day_file);
    find<QRadioButton>("mode_simulate")->setChecked(true);
    window_->_start_auto();
    ASSERT_TRUE(
        wait_until([&] { return !records_->load_records(std::nullopt, false).empty(); }, 20s));
    EXPECT_EQ(boxes_titled("投注记录无法写入"), 1);
    // A write that succeeds must also take back the fault noted earlier.
    EXPECT_FALSE(records_->write_fault());
}

// Works without the fixture, as it needs a feed that answers slowly. The temporary folder is
// declared first and so outlives the window and the overrides that point to it.
TEST(MainWindowEnd, ClosingWhileAWorkerIsOutDropsItsResult) {
    TempDir dir;
    ScopedEnv app_root("ZELMORO_APP_ROOT", dir.path().string());
    ScopedEnv home("HOME", dir.path().string());
    LoopbackServer slow_feed;
    std::atomic<int> requests{0};
    // Runs on the server's side, hence the atomic counter. It counts before it waits, so the test
    // sees a request while its answer is still held back.
    slow_feed.http().get(".*", [&](const http::Request&, http::Response& res) {
        ++requests;
        slow_feed.wait_or_release(1.0);
        res.set_content("{}", "application/json");
    });
    slow_feed.start();
    ScopedEnv api_base("ZELMORO_API_BASE", slow_feed.origin());
    core::AppSettings settings;
    // Short enough that a timer outliving the window would send further requests during the final
    // wait.
    settings.poll_interval_ms = 100;
    MainAppServices services;
    services.prompter = std::make_shared<RecordingPrompter>();
    // The window deletes itself on closing, and the QPointer then turns null, which is how the
    // test sees that it is gone.
    QPointer<MainApp> window = new MainApp(settings, std::nullopt, services);
    window->show();
    ASSERT_TRUE(wait_until([&] { return requests.load() > 0; }));
    window->close();
    // Far shorter than the feed's delay, so the window goes while the worker is still waiting for
    // its answer.
    spin_events(20ms);
    EXPECT_TRUE(window.isNull());
    const int seen = requests.load();
    // The worker's answer arrives after the window is gone; the timers went with it.
    spin_events(1500ms);
    EXPECT_EQ(requests.load(), seen);
    slow_feed.release_waiters();
}

}  // namespace
}  // namespace zelmoro::testing

#include "test_main_window.moc"
