/*
 * Joins the program's parts into one window: it builds the widgets, owns the run, the platform
 * account and the notices, hands user actions to them and puts their results back on the labels.
 * The settings live in three places: the widgets, settings_ as the values in use, and saved_form_
 * as what the file is held to contain. Starting a run can move settings_ ahead of saved_form_, and
 * a close asks about saving when the widgets differ from saved_form_. Construction order matters,
 * because callbacks reach widgets and objects that are made later.
 */
#include "ui/main_window/main_app.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "core/app_paths.hpp"
#include "core/app_version.hpp"
#include "core/catalogue.hpp"
#include "core/settings_file.hpp"
#include "core/text.hpp"
#include "member/start_gate.hpp"
#include "net/url_encoding.hpp"
#include "ui/account/header_figures.hpp"
#include "ui/adverts/advert_slots.hpp"
#include "ui/look.hpp"
#include "ui/main_window/alarm_notifier.hpp"
#include "ui/main_window/desktop_hints.hpp"
#include "ui/main_window/lottery_switch.hpp"
#include "ui/main_window/real_start_gate.hpp"
#include "ui/main_window/window_geometry.hpp"
#include "ui/message_box_prompter.hpp"
#include "ui/notify/notice_card.hpp"
#include "ui/qt_event_loop.hpp"
#include "ui/records/records_panel.hpp"
#include "ui/settings/guard_fields.hpp"

namespace zelmoro::ui {

namespace {

// Shared by the left column and its scroll area, so the two minimum widths cannot drift apart.
constexpr int LEFT_COLUMN_MIN_WIDTH = 520;
constexpr const char* UNSAVED_START_NOTICE = "按未保存的表单设置运行";

// Turns a proxy box into what the platform client takes: surrounding blanks go, and a box that is
// empty or holds only blanks means no proxy at all rather than an empty address.
std::optional<std::string> proxy_or_absent(const std::string& proxy) {
    const std::string trimmed = core::trim(proxy);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

std::string text_of(const QLineEdit* edit) { return edit->text().toStdString(); }

// The width is a minimum in characters of the button's own font, so a longer text can still widen
// it; make_entry fixes the width instead, and long input scrolls inside the box.
QPushButton* make_button(const QString& text, int chars, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setMinimumWidth(chars_wide(button, chars));
    return button;
}

QLineEdit* make_entry(const QString& text, int chars, QWidget* parent) {
    auto* entry = new QLineEdit(text, parent);
    entry->setFixedWidth(chars_wide(entry, chars));
    return entry;
}

// Calls a handler whenever the watched widget loses focus or changes size.
class EventWatch final : public QObject {
public:
    // The watch is a child of the object it watches, so it dies with it at the latest. One watch
    // answers to one event type; a second type on the same widget needs a second watch.
    EventWatch(QObject* watched, QEvent::Type type, std::function<void()> handler)
        : QObject(watched), type_(type), handler_(std::move(handler)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // The handler runs before the widget itself sees the event. Returning false passes the
        // event on, so the widget still does its normal focus or resize work.
        if (event->type() == type_) handler_();
        return false;
    }

private:
    QEvent::Type type_;
    std::function<void()> handler_;
};

// One line per entry; the disclaimer box takes its fixed height from six lines, so an added entry
// needs that height changed too.
constexpr const char* DISCLAIMER_LINES[] = {
    "1. 本软件仅供学习与研究使用，不构成任何投资建议、投注建议或盈利承诺。",
    "2. 彩票及博彩活动存在风险，请理性参与、量力而行，切勿沉迷。",
    "3. 自动投注可能导致资金损失，所有操作及后果均由用户自行承担。",
    "4. 专家计划、AI 计划等分析结果仅供参考，不保证命中率与盈利。",
    "5. 严禁将本软件用于任何违反法律法规的用途，违者须自行承担一切法律后果。",
    "6. 使用本软件即表示您已充分知晓并接受上述全部风险与免责条款。",
};

}  // namespace

// Works in stages: defaults for the services, then the engine, run, account and notices, then the
// widgets, then the saved-form baseline, and only then the first poll. Settings handed in are used
// as they are; without them the settings file is read.
MainApp::MainApp(std::optional<core::AppSettings> settings,
                 std::optional<member::MemberInfo> member, MainAppServices services,
                 QWidget* parent)
    : QWidget(parent),
      member_info_(std::move(member)),
      settings_(settings ? std::move(*settings) : core::load_settings()),
      services_(std::move(services)) {
    // The window deletes itself once a close is accepted, so it must be created with new, and
    // whoever keeps a pointer to it must let go when it ends.
    setAttribute(Qt::WA_DeleteOnClose);
    // The clock comes first, because the default records store and the default run log are both
    // built with it.
    if (!services_.clock) services_.clock = std::make_shared<core::SystemClock>();
    if (!services_.records) {
        services_.records =
            std::make_shared<core::RecordsStore>(core::get_data_dir(), services_.clock);
    }
    prompter_ =
        services_.prompter ? services_.prompter : std::make_shared<MessageBoxPrompter>(this);
    // Everything scheduled on loop_ hangs on this context object; the destructor deletes it to
    // drop what is still pending.
    loop_context_ = new QObject(this);
    loop_ = std::make_shared<QtEventLoop>(loop_context_);

    fill_background(this, WINDOW_BACKGROUND);
    setWindowTitle(qt_text(_window_title()));
    // The platform has no default: without a factory platform_ stays null, which is why the later
    // uses of it for saving and syncing check it first.
    if (services_.make_platform) {
        platform_ = services_.make_platform(settings_.bet_site_url, settings_.request_timeout,
                                            proxy_or_absent(settings_.platform_proxy));
    }
    if (platform_) {
        platform_->set_stored_credentials(settings_.platform_username, settings_.platform_password);
    }
    run_log_ = services_.run_log;
    // A log that cannot be opened does not stop the program. run_log_ stays null, the engine and
    // the run get that null, and the error text is kept for the warning at startup and for the
    // button that opens the logs.
    if (!run_log_) {
        if (auto opened = core::RunLog::open(core::get_logs_dir(), services_.clock)) {
            run_log_ = *opened;
        } else {
            run_log_error_ = opened.error();
        }
    }
    engine_ = std::make_shared<betting::AutoBetEngine>(settings_, platform_, services_.records,
                                                       services_.clock, run_log_);
    // The two callbacks read the form widgets and account_, and neither exists yet at this point.
    // They may be called only after the constructor has built them, which is why the run begins
    // near its end.
    run_ = std::make_unique<RunControl>(
        settings_, engine_, services_.records, services_.clock, run_log_, loop_,
        RunInputs{[this] { return _collect_settings_silent().value_or(settings_); },
                  [this] { return _platform_logged_in(); }},
        static_cast<RunView&>(*this));
    account_ = std::make_unique<AccountFlow>(
        settings_, platform_, services_.clock, loop_, [this] { return _form_account(); },
        static_cast<AccountView&>(*this));
    // The notice state file sits in the same folder as the day's records, wherever the records
    // store keeps them.
    notices_ = std::make_unique<notify::NoticeCenter>(
        services_.clock, run_log_,
        services_.records->day_file().parent_path() / notify::NOTICE_STATE_FILE);
    notices_->apply_settings(settings_);

    _build_style();
    _apply_window_icon();
    notifier_ = services_.notifier;
    if (!notifier_) notifier_ = std::make_shared<AlarmNotifier>(this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* header = new QWidget(this);
    _build_header(header);
    root->addWidget(header);
    auto* body = new QWidget(this);
    auto* body_layout = new QVBoxLayout(body);
    body_layout->setContentsMargins(0, 0, 0, 0);
    body_layout->setSpacing(0);
    _build_login_panel(body);
    _build_control_bar(body);
    auto* columns = new QWidget(body);
    auto* columns_layout = new QHBoxLayout(columns);
    columns_layout->setContentsMargins(12, 0, 12, 8);
    columns_layout->setSpacing(4);
    // The left column's panels need more height than a window of 920 pixels has: they scroll
    // rather than squeeze over each other.
    auto* left_scroll = new QScrollArea(columns);
    left_scroll->setObjectName("left_column");
    left_scroll->setFrameShape(QFrame::NoFrame);
    left_scroll->setWidgetResizable(true);
    left_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The horizontal bar is off, so content wider than the view would be cut. Adding the vertical
    // bar's width leaves the full 520 pixels for the panels even while that bar shows.
    left_scroll->setMinimumWidth(LEFT_COLUMN_MIN_WIDTH +
                                 left_scroll->verticalScrollBar()->sizeHint().width());
    auto* left = new QWidget(left_scroll);
    left->setMinimumWidth(LEFT_COLUMN_MIN_WIDTH);
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 0, 0);
    left_layout->setSpacing(4);
    _build_draw_panel(left);
    _build_settings_panel(left);
    _build_notice_card(left);
    _build_disclaimer_panel(left);
    left_layout->addStretch(1);
    auto* right = new QWidget(columns);
    right->setMinimumWidth(480);
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(0, 0, 0, 0);
    auto records_card = make_card("投注记录", right);
    right_layout->addWidget(records_card.box);
    _build_records_panel(records_card.body);
    // Set only after the panels are in, as a scroll area wants the content's layout in place
    // first. The call also switches on the content's own background fill, so the line that turns
    // the fill off has to come after it.
    left_scroll->setWidget(left);
    left_scroll->viewport()->setAutoFillBackground(false);
    left->setAutoFillBackground(false);
    // The stretch factors share spare width 10 to 12: of 220 spare pixels the left column gets
    // about 100 and the records about 120, as far as the minimum widths allow.
    columns_layout->addWidget(left_scroll, 10);
    columns_layout->addWidget(right, 12);
    body_layout->addWidget(columns, 1);
    root->addWidget(body, 1);
    auto* status_bar = new QWidget(this);
    _build_status_bar(status_bar);
    root->addWidget(status_bar);
    // Needs the complete widget tree, since it activates the layout before it sets the size.
    _apply_startup_geometry();
    // Assigned twice on purpose. Reading the form takes the password from saved_form_ while its
    // box is untouched, so the stored values must be there before the form is read.
    saved_form_ = settings_;
    // The baseline is what the widgets give back, not the raw file. A stored code count of 12
    // shows as 10 in the spin box; compared with the file, the form would count as edited before
    // the user touched it.
    saved_form_ = _collect_settings_silent().value_or(settings_);
    _show_header();

    _refresh_records();
    // The first draw is asked for at once, not after a whole poll interval.
    run_->begin();
    // Once the window is first idle its layout is final enough to place the guide box.
    loop_->schedule(0, [this] { _sync_guide_box(); });
    if (!run_log_) {
        // Put off to the event loop, so the constructor finishes before a message box can come up.
        loop_->schedule(
            0, [this] { prompter_->warning(WARNING_TITLE, "运行日志不可用：" + run_log_error_); });
    }
    _fetch_remote_config_async();
}

// Members die after this body, and the base class deletes the child widgets only after that. A
// handler fired by a dying widget would therefore reach members that are already gone, so the
// sources of such calls are removed here.
MainApp::~MainApp() {
    // The focus and resize watchers go first: tearing the widgets down moves focus and sizes,
    // and their handlers read what this destructor has already taken apart.
    for (const auto& watch : watches_) delete watch.data();
    watches_.clear();
    // Pending timers and posted results go next, so none runs while the window is torn down.
    delete loop_context_;
    loop_context_ = nullptr;
}

// Keeps a handle to each watch, so the destructor can delete them all before the widgets go. A
// watch made without this method would miss that.
void MainApp::_watch(QObject* watched, QEvent::Type type, std::function<void()> handler) {
    watches_.emplace_back(new EventWatch(watched, type, std::move(handler)));
}

std::string MainApp::_window_title() const {
    return std::string(core::APP_NAME) + " — " + core::get_lottery(settings_.lot_code).name;
}

void MainApp::_build_style() { apply_application_look(); }

void MainApp::_apply_window_icon() {
    // When both icons load, the PNG wins for this window because it is set second; the ICO stays
    // only when the PNG is not there.
    if (const auto ico = load_app_icon(core::ICON_ICO)) setWindowIcon(*ico);
    // The PNG also becomes the icon of every later window.
    if (const auto png = load_app_icon(core::ICON_PNG)) {
        setWindowIcon(*png);
        QApplication::setWindowIcon(*png);
    }
}

void MainApp::_apply_startup_geometry() {
    if (auto* l = layout()) l->activate();
    const QScreen* screen = QApplication::primaryScreen();
    // Without a screen a size of 1280 by 920 at the origin is assumed, so the geometry still gets
    // usable numbers.
    const QRect available = screen ? screen->geometry() : QRect(0, 0, 1280, 920);
    const auto geometry = main_window_geometry(available.width(), available.height());
    setMinimumSize(geometry.min_width, geometry.min_height);
    resize(geometry.frame.width, geometry.frame.height);
    // The frame is worked out relative to the screen, so the screen's own origin is added: on a
    // primary screen starting at x 1920, a frame at 100 lands at 2020.
    move(available.x() + geometry.frame.x, available.y() + geometry.frame.y);
}

void MainApp::_build_header(QWidget* header) {
    fill_background(header, "#1e272e");
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(8);
    row->addWidget(make_label(core::APP_NAME, text_font(15, true), "#ecf0f1", header));
    row->addSpacing(12);
    row->addWidget(make_label("彩种", text_font(10), "#bdc3c7", header));
    lottery_combo_ = new QComboBox(header);
    lottery_combo_->setObjectName("lottery_combo");
    lottery_combo_->setFont(text_font(10));
    for (const auto& lottery : core::LOTTERIES()) lottery_combo_->addItem(qt_text(lottery.name));
    lottery_combo_->setCurrentText(qt_text(core::get_lottery(settings_.lot_code).name));
    lottery_combo_->setMinimumWidth(chars_wide(lottery_combo_, 10) + 16);
    // The activated signal comes only from the user's choice, not from setCurrentText. The refused
    // switch can therefore put the old name back without calling this handler again.
    connect(lottery_combo_, &QComboBox::activated, this, [this] { _on_lottery_changed(); });
    row->addWidget(lottery_combo_);
    row->addStretch(1);
    // Without a member neither the name nor the sign-out button is made, so the member logout
    // cannot be reached from the header.
    if (member_info_) {
        row->addWidget(
            make_label(qt_text(member_label_text(member_info_->nickname, member_info_->username)),
                       text_font(10), "#74b9ff", header));
        auto* sign_out = make_button("退出会员", 8, header);
        sign_out->setObjectName("member_logout");
        connect(sign_out, &QPushButton::clicked, this, [this] { _member_logout(); });
        row->addWidget(sign_out);
        row->addSpacing(8);
    }
    header_account_ = make_label("未登录", text_font(10), "#bdc3c7", header);
    header_account_->setObjectName("header_account");
    row->addWidget(header_account_);
    header_balance_ = make_label("余额 —", number_font(13, true), "#2ecc71", header);
    header_balance_->setObjectName("header_balance");
    row->addWidget(header_balance_);
    row->addSpacing(8);
    profit_title_ = make_label("今日盈亏", text_font(10), "#bdc3c7", header);
    profit_title_->setObjectName("profit_title");
    row->addWidget(profit_title_);
    today_pl_ = make_label("+0.00", number_font(13, true), "#95a5a6", header);
    today_pl_->setObjectName("today_pl");
    row->addWidget(today_pl_);
    auto* refresh = make_button("刷新余额", 9, header);
    refresh->setObjectName("refresh_balance");
    connect(refresh, &QPushButton::clicked, this, [this] { _refresh_balance(); });
    row->addWidget(refresh);
}

void MainApp::_build_login_panel(QWidget* parent) {
    auto card = make_card("购彩平台登录", parent);
    login_card_ = card.box;
    auto* wrap = new QHBoxLayout();
    wrap->setContentsMargins(12, 4, 12, 4);
    wrap->addWidget(card.box);
    // The cast is unchecked, so the parent must already carry a QVBoxLayout. The constructor gives
    // the body one before it calls this method; the control bar relies on the same.
    static_cast<QVBoxLayout*>(parent->layout())->addLayout(wrap);

    auto* body_layout = new QVBoxLayout(card.body);
    body_layout->setContentsMargins(0, 0, 0, 0);
    login_form_ = new QWidget(card.body);
    body_layout->addWidget(login_form_);
    auto* form_layout = new QHBoxLayout(login_form_);
    form_layout->setContentsMargins(0, 0, 0, 0);
    login_column_ = new QWidget(login_form_);
    form_layout->addWidget(login_column_);
    form_layout->addStretch(1);
    auto* column = new QVBoxLayout(login_column_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    auto* account_row = new QHBoxLayout();
    account_row->addWidget(new QLabel("投注地址", login_column_));
    site_url_ = make_entry(qt_text(settings_.bet_site_url), 22, login_column_);
    site_url_->setObjectName("site_url");
    account_row->addWidget(site_url_);
    account_row->addWidget(new QLabel("账号", login_column_));
    platform_user_ = make_entry(qt_text(settings_.platform_username), 10, login_column_);
    platform_user_->setObjectName("platform_user");
    account_row->addWidget(platform_user_);
    account_row->addWidget(new QLabel("密码", login_column_));
    // Starts empty although a password may be stored; _form_password decides which of the two
    // counts.
    platform_pass_ = make_entry("", 10, login_column_);
    platform_pass_->setObjectName("platform_pass");
    platform_pass_->setEchoMode(QLineEdit::Password);
    _watch(platform_pass_, QEvent::FocusOut, [this] { _persist_platform_password(); });
    // Connected after the box is made, so only later changes set the flag. It is not limited to
    // typing: a setText that changes the content, as refill_account does, sets it too.
    connect(platform_pass_, &QLineEdit::textChanged, this, [this] { password_typed_ = true; });
    account_row->addWidget(platform_pass_);
    action_box_ = new QWidget(login_column_);
    auto* actions = new QGridLayout(action_box_);
    actions->setContentsMargins(4, 0, 0, 0);
    actions->setSpacing(2);
    login_button_ = make_button("浏览器登录", 10, action_box_);
    login_button_->setObjectName("login_button");
    logout_button_ = make_button("退出", 6, action_box_);
    logout_button_->setObjectName("logout_button");
    // Nobody is signed in yet; from here on the account flow decides the three buttons through
    // show_login_buttons.
    logout_button_->setEnabled(false);
    confirm_button_ = make_button("我已登录", 10, action_box_);
    confirm_button_->setObjectName("confirm_button");
    actions->addWidget(login_button_, 0, 0);
    actions->addWidget(logout_button_, 0, 1);
    actions->addWidget(confirm_button_, 1, 0);
    connect(login_button_, &QPushButton::clicked, this, [this] { _do_login(); });
    connect(logout_button_, &QPushButton::clicked, this, [this] { _do_logout(); });
    connect(confirm_button_, &QPushButton::clicked, this, [this] { _confirm_browser_login(); });
    account_row->addWidget(action_box_);
    account_row->addStretch(1);
    column->addLayout(account_row);

    auto* proxy_row = new QHBoxLayout();
    proxy_row->addWidget(new QLabel("代理", login_column_));
    platform_proxy_ = make_entry(qt_text(settings_.platform_proxy), 22, login_column_);
    platform_proxy_->setObjectName("platform_proxy");
    // Leaving the box is enough to move the platform to the new proxy; the file gets the value
    // only when the settings are stored.
    _watch(platform_proxy_, QEvent::FocusOut, [this] { _on_proxy_changed(); });
    proxy_row->addWidget(platform_proxy_);
    proxy_row->addWidget(make_hint("未用 VPN 且能直连则留空", login_column_));
    proxy_row->addStretch(1);
    column->addLayout(proxy_row);

    const QString help[] = {
        "① 先连接 VPN，并在客户端开启「系统代理」（全局代理 / 自动配置系统代理）",
        qt_text(system_proxy_hint()),
        "③ 软件代理框填写 http://127.0.0.1:端口号；浏览器登录走 VPN 系统代理，此处可留空；"
        "未用 VPN 且能直连则留空",
    };
    for (const auto& line : help) {
        auto* hint = make_hint(line, login_column_);
        hint->setContentsMargins(36, 0, 0, 0);
        // Wrapped within the column, so the guide box beside the buttons never hides a line.
        hint->setWordWrap(true);
        column->addWidget(hint);
    }

    auto* status_row = new QHBoxLayout();
    status_row->addWidget(make_label("登录状态", text_font(9), "#636e72", login_column_));
    login_status_ = make_label("未登录", text_font(9, true), RED, login_column_);
    login_status_->setObjectName("login_status");
    status_row->addWidget(login_status_);
    platform_balance_ = make_label("", text_font(9), "#0984e3", login_column_);
    platform_balance_->setObjectName("platform_balance");
    status_row->addWidget(platform_balance_);
    status_row->addStretch(1);
    column->addLayout(status_row);

    // Child of the form but not in its layout, like the advert frame below: both are placed by
    // hand in _sync_guide_box, because their sizes depend on each other and on the buttons' right
    // edge.
    guide_box_ = new QFrame(login_form_);
    guide_box_->setObjectName("guide");
    guide_box_->setStyleSheet("QFrame#guide { background: #f8f9fa; border: 1px solid #dfe6e9; }");
    auto* guide = new QVBoxLayout(guide_box_);
    guide->setContentsMargins(7, 5, 7, 5);
    guide->setSpacing(3);
    guide->addWidget(make_label("平台通用说明", text_font(9, true), "#636e72", guide_box_));
    const QString paragraphs[] = {
        "兼容平台：登录页路径「网址/home/」、彩种路径（如极速赛车）「网址/player/lottery/PK10JSC」"
        "登录页和购彩页URL一致即可。",
        "投注地址：如购彩平台网址 " + qt_text(core::BET_SITE_URL()) + "/home/ 只需写入 " +
            qt_text(core::BET_SITE_URL()) + " 需要先在浏览器注册平台账号。",
    };
    for (const auto& text : paragraphs) {
        auto* paragraph = make_label(text, text_font(8), "#555555", guide_box_);
        paragraph->setWordWrap(true);
        paragraph->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        guide->addWidget(paragraph);
        // Kept so that _sync_guide_box can set the wrap width, which it knows only once the form
        // has its width.
        guide_paragraphs_.push_back(paragraph);
    }
    guide->addStretch(1);

    ad_frame_ = new QFrame(login_form_);
    for (int i = 0; i < 2; ++i) {
        auto* slot = new QLabel("广告", ad_frame_);
        slot->setObjectName(QString("ad_slot_%1").arg(i));
        slot->setAlignment(Qt::AlignCenter);
        slot->setCursor(Qt::PointingHandCursor);
        ad_slots_.push_back(slot);
    }
    adverts_ = new AdvertSlots(ad_slots_, settings_.request_timeout, this);
    // The casts give the list one element type, as a braced list in a range-for needs all its
    // elements to agree. Each of these widgets can move the edge or the height that the guide box
    // is placed by.
    for (QWidget* watched : {static_cast<QWidget*>(login_column_), action_box_, login_form_,
                             static_cast<QWidget*>(card.body), static_cast<QWidget*>(card.box)}) {
        _watch(watched, QEvent::Resize, [this] { _sync_guide_box(); });
    }
}

// Places the guide box and the square adverts beside the login column. The height depends on how
// the text wraps, the wrap depends on the width, and the width depends on the height through the
// squares, so the layout is worked out twice: once to measure the text and once with the final
// height.
void MainApp::_sync_guide_box() {
    if (guide_box_ == nullptr) return;
    // Before the first layout pass the form's width can be tiny, so its size hint and 720 serve as
    // lower bounds.
    const int form_width = std::max({login_form_->width(), login_form_->sizeHint().width(), 720});
    const int column_height = std::max(login_column_->sizeHint().height(), 72);
    // The button box sits inside nested widgets; its right edge is translated into the form's
    // coordinates, where the guide box is placed.
    const int action_right = action_box_->mapTo(login_form_, QPoint(action_box_->width(), 0)).x();
    auto place_guide = [&](const GuideLayout& g, int height) {
        for (auto* paragraph : guide_paragraphs_) paragraph->setFixedWidth(g.wrap_width);
        guide_box_->setGeometry(g.guide_x, 0, g.guide_width, height);
    };
    // The first pass only guesses the height from the login column. It sets the wrap width, which
    // makes the text measurable.
    GuideLayout first = guide_layout(form_width, action_right, column_height);
    place_guide(first, column_height);
    // Brings the guide's layout up to date with the new wrap width; without it the size hint below
    // could still describe the old wrapping.
    guide_box_->layout()->activate();
    const int guide_height = guide_box_->sizeHint().height() + 12;
    // The tallest of the three wins: a column of 90 and a guide hint of 128, which makes 140 with
    // its margin of 12, give a height of 140.
    const int h = std::max({column_height, guide_height, 100});
    const GuideLayout second = guide_layout(form_width, action_right, h);
    place_guide(second, std::max(h, guide_height));
    ad_frame_->setGeometry(second.slots_x, 0, second.slots_width, h);
    for (int i = 0; i < static_cast<int>(ad_slots_.size()); ++i) {
        // Each slot is a square of side h with a gap of 6: at a height of 140 the first starts at
        // 0 and the second at 146.
        ad_slots_[i]->setGeometry(i * (h + 6), 0, h, h);
    }
    // Hand-placed children do not push the form open, so its minimum height is raised here. That
    // may resize the form and call this method again; equal numbers then change no size and the
    // calls end.
    login_form_->setMinimumHeight(std::max(h, guide_height));
    _current_ad_size_value = h;
    // The pictures are drawn no smaller than the smallest slot size, even if the slots themselves
    // are.
    adverts_->render(std::max(_current_ad_size_value, AD_SLOT_MIN_SIZE));
}

void MainApp::_build_control_bar(QWidget* parent) {
    auto* bar = new QFrame(parent);
    bar->setObjectName("control_bar");
    bar->setStyleSheet("QFrame#control_bar { background: #ffffff; border: 1px solid #dfe6e9; }");
    auto* wrap = new QHBoxLayout();
    wrap->setContentsMargins(12, 0, 12, 6);
    wrap->addWidget(bar);
    static_cast<QVBoxLayout*>(parent->layout())->addLayout(wrap);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 7, 10, 7);
    row->addWidget(new QLabel("模式", bar));
    mode_simulate_ = new QRadioButton("模拟", bar);
    mode_simulate_->setObjectName("mode_simulate");
    mode_real_ = new QRadioButton("真实", bar);
    mode_real_->setObjectName("mode_real");
    // The group makes the two modes exclude each other. A stored mode that is neither of the two
    // leaves both unchecked, and _start_auto then asks for a choice.
    auto* modes = new QButtonGroup(bar);
    modes->addButton(mode_simulate_);
    modes->addButton(mode_real_);
    mode_simulate_->setChecked(settings_.bet_mode == "simulate");
    mode_real_->setChecked(settings_.bet_mode == "real");
    for (auto* radio : {mode_simulate_, mode_real_}) {
        // Connected after the stored mode is checked, because _show_header reads the run, the
        // account and the records panel, and the panel is not built yet. One click toggles both
        // buttons; only the one switched on redraws the header, so it happens once.
        connect(radio, &QRadioButton::toggled, this, [this](bool on) {
            if (on) _show_header();
        });
        row->addWidget(radio);
    }
    row->addSpacing(16);
    auto* save = make_button("保存设置", 9, bar);
    connect(save, &QPushButton::clicked, this, [this] { _save_settings(); });
    auto* refresh_pl = make_button("刷新盈亏", 9, bar);
    // Reads today's file again; the figure follows the refreshed records.
    connect(refresh_pl, &QPushButton::clicked, this, [this] { _refresh_records(); });
    start_button_ = make_button("启动", 8, bar);
    start_button_->setObjectName("start_button");
    connect(start_button_, &QPushButton::clicked, this, [this] { _start_auto(); });
    stop_button_ = make_button("停止", 6, bar);
    stop_button_->setObjectName("stop_button");
    // Start and stop are enabled in turn: a successful start swaps them and _show_stopped swaps
    // them back.
    stop_button_->setEnabled(false);
    connect(stop_button_, &QPushButton::clicked, this, [this] { _stop_auto(); });
    ladder_first_step_ = new QCheckBox("倍投从第1级开始", bar);
    ladder_first_step_->setObjectName("ladder_first_step");
    ladder_first_step_->setFont(text_font(9));
    ladder_first_step_->setToolTip("不勾选时，倍投接着上次停止（或程序关闭）时的级数");
    auto* open_logs = make_button("打开日志", 9, bar);
    open_logs->setObjectName("open_logs_button");
    connect(open_logs, &QPushButton::clicked, this, [this] { _open_logs(); });
    for (auto* button : {save, refresh_pl, start_button_, stop_button_}) {
        row->addWidget(button);
    }
    row->addWidget(ladder_first_step_);
    row->addWidget(open_logs);
    // Kept apart from the run's own buttons by the gap, as the replay is opened rather than run
    // from here.
    row->addSpacing(16);
    auto* replay = make_button("回测", 6, bar);
    replay->setObjectName("replay_button");
    connect(replay, &QPushButton::clicked, this, [this] { _open_replay(); });
    row->addWidget(replay);
    row->addStretch(1);
    auto_status_ = make_label("等待", text_font(9), ORANGE, bar);
    auto_status_->setObjectName("auto_status");
    row->addWidget(auto_status_);
}

void MainApp::_build_draw_panel(QWidget* parent) {
    auto card = make_card("当前开奖", parent);
    parent->layout()->addWidget(card.box);
    auto* layout = new QVBoxLayout(card.body);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout();
    auto* left = new QGridLayout();
    left->addWidget(make_label("最新期号", text_font(9), "#636e72", card.body), 0, 0);
    draw_issue_ = make_label("—", number_font(12, true), "#2d3436", card.body);
    draw_issue_->setObjectName("draw_issue");
    left->addWidget(draw_issue_, 0, 1);
    left->addWidget(make_label("待开奖", text_font(9), "#636e72", card.body), 0, 2);
    next_issue_ = make_label("—", number_font(12, true), "#0984e3", card.body);
    next_issue_->setObjectName("next_issue");
    left->addWidget(next_issue_, 0, 3);
    left->addWidget(make_label("距下期", text_font(9), "#636e72", card.body), 1, 0);
    countdown_ = make_label("—", number_font(12, true), "#e17055", card.body);
    countdown_->setObjectName("countdown");
    left->addWidget(countdown_, 1, 1);
    draw_status_ = make_label("正在连接...", text_font(9), HINT_COLOUR, card.body);
    draw_status_->setObjectName("draw_status");
    // Spans the two columns under the next issue, so a long status does not widen the figures'
    // columns.
    left->addWidget(draw_status_, 1, 2, 1, 2);
    left->setColumnStretch(4, 1);
    top->addLayout(left, 1);
    auto* history = new QPushButton("历史开奖", card.body);
    connect(history, &QPushButton::clicked, this, [this] { _open_history(); });
    top->addWidget(history, 0, Qt::AlignTop);
    layout->addLayout(top);
    ball_row_frame_ = new QWidget(card.body);
    layout->addWidget(ball_row_frame_);
    _build_ball_row(ball_row_frame_);
}

void MainApp::_build_settings_panel(QWidget* parent) {
    auto card = make_card("投注设置", parent);
    parent->layout()->addWidget(card.box);
    auto* layout = new QVBoxLayout(card.body);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(8);
    grid->addWidget(new QLabel("单注金额", card.body), 0, 0);
    grid->addWidget(make_hint("（倍投设置）", card.body), 1, 0, Qt::AlignTop);
    auto* amounts_row = new QHBoxLayout();
    amounts_row->setSpacing(8);
    martingale_text_ = make_entry(
        qt_text(core::format_martingale_amounts(settings_.martingale_amounts)), 22, card.body);
    martingale_text_->setObjectName("martingale_text");
    amounts_row->addWidget(martingale_text_);
    amounts_row->addWidget(new QLabel("倍投方式", card.body));
    martingale_lose_ = new QRadioButton("未中奖倍投", card.body);
    martingale_win_ = new QRadioButton("中奖倍投", card.body);
    auto* ladder = new QButtonGroup(card.body);
    ladder->addButton(martingale_lose_);
    ladder->addButton(martingale_win_);
    // Only the exact value "win" selects the winning ladder; every other stored text shows as the
    // losing one, and _read_form then gives back "lose".
    martingale_lose_->setChecked(settings_.martingale_strategy != "win");
    martingale_win_->setChecked(settings_.martingale_strategy == "win");
    amounts_row->addWidget(martingale_lose_);
    amounts_row->addWidget(martingale_win_);
    amounts_row->addStretch(1);
    grid->addLayout(amounts_row, 0, 1);

    auto* limits_row = new QHBoxLayout();
    limits_row->setSpacing(6);
    limits_row->addWidget(new QLabel("投注码数", card.body));
    bet_code_count_ = new QSpinBox(card.body);
    bet_code_count_->setObjectName("bet_code_count");
    bet_code_count_->setRange(1, 10);
    // A stored count outside the box's range is pulled to the nearest end: 0 shows as 1 and 12 as
    // 10.
    bet_code_count_->setValue(std::clamp(settings_.bet_code_count, 1, 10));
    bet_code_count_->setFixedWidth(chars_wide(bet_code_count_, 5) + 16);
    limits_row->addWidget(bet_code_count_);
    limits_row->addSpacing(8);
    limits_row->addWidget(new QLabel("盈利目标", card.body));
    profit_target_ = make_entry(qt_text(profit_target_text(settings_.profit_target)), 8, card.body);
    profit_target_->setObjectName("profit_target");
    limits_row->addWidget(profit_target_);
    limits_row->addSpacing(8);
    limits_row->addWidget(new QLabel("止损金额", card.body));
    loss_limit_ = make_entry(qt_text(loss_limit_text(settings_.loss_limit)), 8, card.body);
    loss_limit_->setObjectName("loss_limit");
    limits_row->addWidget(loss_limit_);
    limits_row->addStretch(1);
    // Runs across both grid columns, since this row has no caption of its own in the first one.
    grid->addLayout(limits_row, 2, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    _build_guard_fields(card.body);

    // Strategy choice, expert plans, AI plan boxes, positions and the hint line.
    auto* strategy_slot = new QWidget(card.body);
    layout->addWidget(strategy_slot);
    _build_strategy_panel(strategy_slot);
}

void MainApp::_build_disclaimer_panel(QWidget* parent) {
    auto card = make_card("免责声明", parent);
    parent->layout()->addWidget(card.box);
    auto* layout = new QVBoxLayout(card.body);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new QPlainTextEdit(card.body);
    QString lines;
    for (const char* line : DISCLAIMER_LINES) lines += QString(line) + "\n";
    // Trimming drops the line break after the last entry, which would otherwise add an empty line
    // at the bottom.
    text->setPlainText(lines.trimmed());
    text->setReadOnly(true);
    text->setFont(text_font(8));
    text->setFrameShape(QFrame::NoFrame);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->viewport()->setCursor(Qt::ArrowCursor);
    text->setStyleSheet("QPlainTextEdit { color: #636e72; background: #ffffff; }");
    // Room for six lines and a margin of 10: a line spacing of 14 gives 94 pixels. When a narrow
    // column wraps the lines into more than six, the box scrolls.
    text->setFixedHeight(QFontMetrics(text->font()).lineSpacing() * 6 + 10);
    layout->addWidget(text);
}

void MainApp::_build_status_bar(QWidget* bar) {
    fill_background(bar, "#dfe6e9");
    bar->setFixedHeight(24);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 0, 10, 0);
    auto* version = make_label(qt_text(std::string("Zelmoro v") + core::app_version()),
                               text_font(8), "#636e72", bar);
    version->setObjectName("version");
    row->addWidget(version);
    row->addStretch(1);
    // The system's opener may fail after it started (no file manager): the folder stays named.
    if (run_log_) {
        auto* logs = make_label(qt_text("日志文件夹：" + run_log_->folder().string()), text_font(8),
                                "#636e72", bar);
        logs->setObjectName("log_folder");
        logs->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(logs);
    }
}

// ---- What the run shows ----------------------------------------------------------------------

void MainApp::_request_immediate_poll() { run_->request_immediate_poll(); }

void MainApp::_on_draw_polled(std::optional<core::CurrentDraw> draw, const std::string& lot_code,
                              int generation) {
    run_->on_draw_polled(std::move(draw), lot_code, generation);
}

// Only the status text changes; the last draw's issue and numbers stay on show while the poll is
// retried.
void MainApp::show_draw_failed() { draw_status_->setText("获取开奖失败，稍后重试"); }

void MainApp::show_draw(const core::CurrentDraw& draw, bool numbers_changed) {
    draw_issue_->setText(qt_text(draw.last_issue));
    next_issue_->setText(qt_text(draw.next_issue));
    const std::string now = core::format_local_time(services_.clock->now());
    // The first 11 characters are cut, the length of a date and a blank as in "2024-05-01 ", which
    // leaves the time. The formatted text must stay at least that long, since substr throws when
    // it starts past the end.
    draw_status_->setText(qt_text("今日第 " + std::to_string(draw.draw_count) + "/" +
                                  std::to_string(draw.total_count) + " 期 · 更新 " +
                                  now.substr(11)));
    // The balls are built again only when the numbers differ, so polls that bring the same draw
    // leave them alone.
    if (numbers_changed) _render_balls();
}

void MainApp::show_countdown(const std::string& text) { countdown_->setText(qt_text(text)); }

// Spreads one tick's result over the window. The order matters in the middle: the records are
// refreshed before the header is redrawn, because the header takes its profit from what the
// records panel read last.
void MainApp::show_tick(const TickResult& result) {
    if (!result.plan_stats.empty()) _update_plan_stat_labels(result.plan_stats);
    _show_strategy_hints(result.snapshot.has_value());
    // Today's file is read for the notices only when a tick was carried out in real mode and such
    // notices are wanted, so other ticks cost no extra read.
    if (result.ticked && engine_->state().mode == core::BetMode::REAL &&
        notices_->wants_real_bets()) {
        services_.records->read_records(std::nullopt, [&](std::span<const core::BetRecord> today) {
            notices_->records_seen(today);
        });
    }
    const auto& message = result.engine_message;
    // A message from the engine is the sign that something may have changed; quiet ticks skip the
    // refresh.
    if (message && !message->empty()) {
        _refresh_records();
        _show_header();
    }
    // The run's bets cannot reach the platform: bring the session back.
    if (run_->running() && _platform_logged_in() && result.session_lost) {
        account_->recover_session();
    }
    _set_auto_status(message);
}

void MainApp::show_unrecorded_bets(const std::vector<std::string>& bets) {
    // observe yields a text only when there is something new to tell, so a fault that lasts does
    // not open a box on each call. The box comes only while the fault stands; the news that
    // writing works again goes to the status line alone.
    if (const auto change = write_watch_.observe(services_.records->write_fault())) {
        status_line_->set_text(*change);
        if (services_.records->write_fault()) prompter_->error("投注记录无法写入", *change);
    }
    // A bet that stands on the platform without a record is the user's money unaccounted.
    for (const auto& bet : bets) {
        status_line_->set_text(bet);
        prompter_->error("投注未记录", bet);
    }
}

// For a stop that the run decided by itself; the user's own stop goes through _stop_auto. The
// buttons and the status are set first, so the window already shows the stop while a box may be
// open.
void MainApp::show_run_stopped(const RunStop& stop) {
    _show_stopped();
    // Told where the user is, not only on the line: in red until the next start, in the tray,
    // and in a box when the platform needs a look.
    const std::string text = _stopped_auto_status(stop.reason.message);
    status_line_->set_stop_notice(text);
    notifier_->notify(
        stop.standing_alarms.empty() ? text : text + "（此前警报：" + stop.standing_alarms + "）",
        true);
    // The engine still holds the mode of the run that has just stopped, so the notice can tell a
    // real run from a simulated one.
    notices_->run_stopped(engine_->state().mode, stop.reason);
    if (stop_asks_to_act_on_platform(stop.reason.kind)) {
        prompter_->warning(WARNING_TITLE, stop.reason.message);
    }
}

void MainApp::show_watch_events(const std::vector<betting::WatchEvent>& events,
                                const std::string& standing) {
    // Every event goes to the notifier and to the notice center, raised or cleared. The status
    // line treats them differently: standing alarms come through set_alarm, and only a clearing
    // event writes its text there.
    for (const auto& event : events) {
        notifier_->notify(event.text, event.raised);
        notices_->watch_event(event);
        // The all-clear stays on the line until the engine's next message.
        if (!event.raised) status_line_->set_text(event.text);
    }
    status_line_->set_alarm(standing);
    // The watch comes every second: the day's summary goes when its time has come.
    notices_->check_summary([this] { return _summary_figures(); });
}

// ---- Lottery switch, start and stop, the end -------------------------------------------------

void MainApp::_on_lottery_changed() {
    // Applies the chooser's new game. The decision itself is made without widgets; this method
    // carries it out in order: settings, engine, run, window, file, and last a fresh poll for the
    // new game.
    const auto change = decide_lottery_switch(
        settings_, lottery_combo_->currentText().toStdString(), run_->running());
    if (change.kind == LotterySwitch::Kind::REFUSED) {
        prompter_->warning(WARNING_TITLE, LOTTERY_SWITCH_REFUSED);
        lottery_combo_->setCurrentText(qt_text(change.current_name));
        return;
    }
    if (change.kind == LotterySwitch::Kind::UNCHANGED) return;
    // The plan is taken from the form rather than from settings_, as the user may have picked
    // another one without saving.
    SettingsForm form;
    _read_strategy_fields(form);
    settings_ = with_lottery(settings_, change.lot_code, form.expert_plan);
    // The engine gets the new game's settings before its strategy states are cleared and before
    // the run switches, so the switched run finds both in place.
    engine_->set_settings(settings_);
    engine_->reset_strategy_states();
    run_->switch_lottery();
    setWindowTitle(qt_text(_window_title()));
    _on_lottery_switched();
    // The file takes the new game and nothing else: edits not saved yet stay unsaved.
    const auto file = with_lottery(saved_form_, change.lot_code, form.expert_plan);
    // saved_form_ follows only a write that succeeded, otherwise it would claim something the file
    // does not hold.
    if (_store_settings(file)) saved_form_ = file;
    // Blanks the old game's figures, so they cannot be taken for the new game's while its first
    // draw is on the way.
    draw_issue_->setText("—");
    next_issue_->setText("—");
    countdown_->setText("—");
    draw_status_->setText(LOTTERY_SWITCHING);
    account_->lottery_switched();
    // Last, so the poll is asked for after the run and the account have changed to the new game.
    _request_immediate_poll();
}

// Starts a run on the values now in the form, saved or not. It passes through the form, the mode,
// the question about real money and the run's own checks, and the notices and buttons change only
// once the run has truly started.
void MainApp::_start_auto() {
    auto settings = _collect_settings_silent();
    if (!settings) {
        prompter_->warning(WARNING_TITLE, "请先完善投注设置");
        return;
    }
    // Compares the form with the saved record; the answer is kept for the notice at the end of a
    // start that works.
    const bool unsaved = _form_unsaved();
    settings_ = *settings;
    engine_->set_settings(settings_);
    account_->run_started();
    const auto mode = mode_simulate_->isChecked() ? std::optional(core::BetMode::SIMULATE)
                      : mode_real_->isChecked()   ? std::optional(core::BetMode::REAL)
                                                  : std::nullopt;
    if (!mode) {
        prompter_->warning(WARNING_TITLE, "请选择投注模式");
        return;
    }
    // Real money: the day's first start says what is at stake and asks.
    const core::Day today = core::local_day(services_.clock->now());
    // Asks only for a real run with the platform signed in, and only while the gate has no
    // confirmed start for this day.
    const bool ask_real =
        *mode == core::BetMode::REAL && _platform_logged_in() && real_start_gate_.must_ask(today);
    if (ask_real &&
        !prompter_->ask_yes_no(REAL_START_TITLE,
                               real_start_question(account_->session_user(), settings_))) {
        return;
    }
    const auto ladder = ladder_first_step_->isChecked() ? betting::LadderStart::FIRST_STEP
                                                        : betting::LadderStart::CONTINUE;
    // The first try goes without consent. If the run answers with a hold, the user is asked, and a
    // yes repeats the start with the flag set to true; a no leaves everything stopped without a
    // further warning.
    auto started = run_->start(*mode, false, ladder);
    if (!started.success && started.hold) {
        if (!_confirm_restart(*started.hold)) return;
        started = run_->start(*mode, true, ladder);
    }
    // Covers both tries: a refusal without a hold, and a second start that failed in spite of the
    // consent.
    if (!started.success) {
        prompter_->warning(WARNING_TITLE, started.message);
        return;
    }
    // Noted only after the run has started, so an agreement followed by a failed start is asked
    // for again next time.
    if (ask_real) real_start_gate_.confirmed(today);
    notices_->apply_settings(settings_);
    notices_->run_started(*mode, started.message);
    // Takes away the red notice that the last automatic stop left behind.
    status_line_->set_stop_notice("");
    start_button_->setEnabled(false);
    stop_button_->setEnabled(true);
    // The choice holds for one start; the next run carries the ladder on unless the box is ticked
    // again.
    ladder_first_step_->setChecked(false);
    // Until the first tick speaks: where the ladder starts when that is not its first step
    // as usual, or the run goes by values the file does not hold.
    const bool ladder_said = started.ladder_reset || started.ladder_step > 0 ||
                             ladder == betting::LadderStart::FIRST_STEP;
    std::string notice = ladder_said ? started.message : "";
    // The separator appears only between two parts: with a ladder message the line reads as that
    // message, "；" and the unsaved notice, without one as the unsaved notice alone.
    if (unsaved) notice += (notice.empty() ? "" : "；") + std::string(UNSAVED_START_NOTICE);
    if (!notice.empty()) status_line_->set_text(notice);
    _show_header();
}

void MainApp::_stop_auto() {
    // Read before the stop, which ends the run. This method is also called on platform logout and
    // at the end of the window, when often no run goes, and then no stop notice may be sent.
    const bool was_running = run_->running();
    run_->stop("已手动停止");
    if (was_running)
        notices_->run_stopped(engine_->state().mode, {betting::StopKind::USER, "已手动停止"});
    _show_stopped();
}

// Shared by the user's stop and the run's own. The status text is built from the engine's last
// message, so it must be called after the run has stopped.
void MainApp::_show_stopped() {
    start_button_->setEnabled(true);
    stop_button_->setEnabled(false);
    status_line_->set_text(_stopped_auto_status(engine_->message()));
    _show_header();
}

void MainApp::_open_logs() {
    if (!run_log_) {
        prompter_->warning(WARNING_TITLE, "运行日志不可用：" + run_log_error_);
        return;
    }
    const std::string folder = run_log_->folder().string();
    // A false result means the folder could not be handed to the system's opener; the warning then
    // names the path, so it can be found by hand.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(qt_text(folder)))) {
        prompter_->warning(WARNING_TITLE, "无法打开日志文件夹：" + folder);
    }
}

// Ends everything that runs behind the window. The flag goes first, so a close that follows
// neither asks about edits nor ends things twice. The run is stopped before the account ends,
// because showing the stop still reads the account for the header.
void MainApp::_end_run() {
    ending_ = true;
    _stop_auto();
    run_->end();
    account_->end();
    _close_panels();
}

void MainApp::_member_logout() {
    if (!prompter_->ask_yes_no("退出会员", "确定退出会员登录？退出后需重新登录才能使用软件。")) {
        return;
    }
    // Edits not saved yet are settled as a close settles them: kept unless the user drops them.
    if (!_settle_unsaved_edits()) return;
    _end_run();
    member::clear_member_from_settings(settings_);
    // The file keeps what was saved: a run's unsaved values do not reach it this way either.
    _store_settings(member::clear_member_from_settings(saved_form_));
    // Must be set before close(), since closeEvent passes it on in the ended signal.
    member_signed_out_ = true;
    close();
}

void MainApp::_on_close() {
    if (!ending_) _end_run();
}

// Returns whether the window may go on closing: true when nothing is unsaved, when the save worked
// or when the edits are dropped; false on cancel and on a save that failed.
bool MainApp::_settle_unsaved_edits() {
    if (!_form_unsaved()) return true;
    switch (prompter_->ask_save_discard_cancel("未保存的设置",
                                               "投注设置有未保存的修改，关闭前是否保存？")) {
        case UnsavedChoice::SAVE:
            // An incomplete form or a failed write keeps the window open with its warning.
            return _save_settings();
        case UnsavedChoice::DISCARD:
            return true;
        case UnsavedChoice::CANCEL:
            break;
    }
    return false;
}

// Reached by the user's close and by the close() in _member_logout. The logout has already asked
// and ended the run, so with ending_ set the question is skipped; an ignored event leaves the
// window and its run as they were.
void MainApp::closeEvent(QCloseEvent* event) {
    if (!ending_ && !_settle_unsaved_edits()) {
        event->ignore();
        return;
    }
    _on_close();
    event->accept();
    // Sent while the window still exists, as the deletion on close comes only after this handler.
    emit ended(member_signed_out_);
}

// ---- Settings form and platform account -----------------------------------------------------

SettingsForm MainApp::_read_form() const {
    SettingsForm form;
    form.site_url = text_of(site_url_);
    form.platform_user = text_of(platform_user_);
    // Not the raw text of the box: an untouched box stands for the stored password.
    form.platform_pass = _form_password();
    form.platform_proxy = text_of(platform_proxy_);
    form.martingale_text = text_of(martingale_text_);
    form.martingale_strategy = martingale_win_->isChecked() ? "win" : "lose";
    form.profit_target = text_of(profit_target_);
    form.loss_limit = text_of(loss_limit_);
    form.bet_code_count = bet_code_count_->text().toStdString();
    // With neither mode chosen the stored one stays, whatever it is.
    const std::string mode = _mode_choice();
    form.bet_mode = mode.empty() ? settings_.bet_mode : mode;
    _read_strategy_fields(form);
    guard_fields_->read(form);
    return form;
}

// The loud version, for actions where the user waits for an answer: it shows what is wrong in the
// form. The silent one below serves starts, the run's own reads and background steps, where a
// missing value is simply reported to the caller.
std::optional<core::AppSettings> MainApp::_collect_settings() {
    auto read = read_settings_form(_read_form(), settings_);
    if (!read) {
        prompter_->warning(WARNING_TITLE, read.error());
        return std::nullopt;
    }
    // The notice card's fields are not part of SettingsForm; they are laid over the record after
    // the form has been read. The other two readers of the form do the same, or the card's edits
    // would go unnoticed.
    if (notice_card_ != nullptr) notice_card_->read(read.value());
    return std::move(read.value());
}

std::optional<core::AppSettings> MainApp::_collect_settings_silent() const {
    auto read = read_settings_form(_read_form(), settings_);
    if (!read) return std::nullopt;
    if (notice_card_ != nullptr) notice_card_->read(read.value());
    return std::move(read.value());
}

// Stores the whole form. The values take effect in the window and the platform before the file is
// written, so after a failed write they are in use while saved_form_ keeps the old ones and the
// form still counts as unsaved.
bool MainApp::_save_settings() {
    auto updated = _collect_settings();
    if (!updated) return false;
    settings_ = *updated;
    // These three boxes get their values written back as they were understood, so the user sees
    // what was stored and not only what was typed.
    site_url_->setText(qt_text(settings_.bet_site_url));
    martingale_text_->setText(
        qt_text(core::format_martingale_amounts(settings_.martingale_amounts)));
    loss_limit_->setText(qt_text(loss_limit_text(settings_.loss_limit)));
    if (platform_) {
        platform_->update_base_url(settings_.bet_site_url);
        platform_->update_proxy(proxy_or_absent(settings_.platform_proxy));
        platform_->set_stored_credentials(settings_.platform_username, settings_.platform_password);
    }
    notices_->apply_settings(settings_);
    if (!_store_settings(settings_)) return false;
    saved_form_ = settings_;
    prompter_->information("保存成功", "设置已保存");
    return true;
}

// Brings the platform in line with the form without saving anything. The address box is corrected
// as well when the https scheme changes it, so the box shows the address that is really used; an
// empty box stays empty.
void MainApp::sync_platform() {
    std::string address = core::trim(text_of(site_url_));
    if (!address.empty() && address != net::with_https_scheme(address)) {
        address = net::with_https_scheme(address);
        site_url_->setText(qt_text(address));
    }
    if (!platform_) return;
    platform_->update_base_url(address);
    platform_->update_proxy(proxy_or_absent(text_of(platform_proxy_)));
    platform_->set_stored_credentials(_form_account(), _form_password());
}

void MainApp::_on_proxy_changed() { sync_platform(); }

// Runs whenever the password box loses focus, changed or not, and once more after a sign-in. The
// platform, the values in use and the file all get the same account and password.
void MainApp::_persist_platform_password() {
    const std::string user = _form_account();
    const std::string password = _form_password();
    if (platform_) platform_->set_stored_credentials(user, password);
    settings_.platform_username = user;
    settings_.platform_password = password;
    // Only the account reaches the file; the form's other unsaved edits stay unsaved.
    auto file = saved_form_;
    file.platform_username = user;
    file.platform_password = password;
    // The baseline moves only with a successful write; after a failure it still matches the file.
    if (_store_settings(file)) saved_form_ = std::move(file);
}

std::string MainApp::_form_account() const { return core::trim(text_of(platform_user_)); }

std::string MainApp::_form_password() const {
    // The entry starts empty rather than showing the stored secret; left untouched, the
    // stored one holds.
    return password_typed_ ? text_of(platform_pass_) : saved_form_.platform_password;
}

bool MainApp::_form_unsaved() const {
    // The form is read on top of saved_form_, so settings without a field on the form compare as
    // equal. With settings_ as the base, values set by a running program would show up as the
    // user's edits.
    auto read = read_settings_form(_read_form(), saved_form_);
    // A form that cannot be read differs from any saved record, so it counts as unsaved.
    if (!read) return true;
    if (notice_card_ != nullptr) notice_card_->read(read.value());
    return read.value() != saved_form_;
}

bool MainApp::_store_settings(const core::AppSettings& record) {
    if (const auto saved = core::save_settings(record); !saved) {
        prompter_->error("保存失败", saved.error());
        return false;
    }
    return true;
}

bool MainApp::_platform_logged_in() const { return account_->signed_in(); }

AccountForm MainApp::_account_form() const {
    return {core::trim(text_of(site_url_)), _form_account(), _form_password()};
}

void MainApp::_do_login() {
    // The account flow answers with a text when it refuses to begin; an empty answer means the
    // sign-in is under way and its result comes later through the view methods.
    if (const auto refused = account_->sign_in(_account_form())) {
        prompter_->warning(WARNING_TITLE, *refused);
    }
}

void MainApp::_confirm_browser_login() {
    if (const auto refused = account_->confirm_sign_in(_account_form())) {
        prompter_->warning(WARNING_TITLE, *refused);
    }
}

void MainApp::_do_logout() {
    // The run stops before the session goes, so no bet is left to be placed without an account.
    _stop_auto();
    account_->sign_out(_form_account(), _form_password());
}

void MainApp::_refresh_balance() { account_->refresh_balance(); }

void MainApp::_session_keepalive_tick() { account_->keepalive_tick(); }

void MainApp::_schedule_session_recovery() { account_->recover_session(); }

// ---- What the account shows ------------------------------------------------------------------

void MainApp::show_login_status(const std::string& text, const char* colour) {
    login_status_->setText(qt_text(text));
    // A null colour keeps the one already shown, for texts that change without a change of state.
    if (colour != nullptr) set_label_colour(login_status_, colour);
}

void MainApp::show_login_buttons(const LoginButtons& buttons) {
    login_button_->setEnabled(buttons.login);
    confirm_button_->setEnabled(buttons.confirm);
    logout_button_->setEnabled(buttons.logout);
}

void MainApp::clear_panel_balance() { platform_balance_->clear(); }

void MainApp::show_account_figures() { _show_header(); }

void MainApp::show_sign_in_failed(const std::string& message) {
    prompter_->error("登录失败", message);
}

// Called with the account that signed in. The credentials are stored first on their own, so they
// are kept even when the rest of the form cannot be read; only a readable form is stored as a
// whole.
void MainApp::keep_signed_in_account(const std::string& user, const std::string& password) {
    _persist_platform_password();
    // The form's values become the current settings with the account signed in (not the name
    // the platform shows).
    if (auto updated = _collect_settings_silent()) {
        updated->platform_username = user;
        updated->platform_password = password;
        settings_ = *updated;
        if (_store_settings(settings_)) saved_form_ = settings_;
    }
}

void MainApp::session_lost() {
    // Without a run a lost session needs no stop; the account flow shows the state by itself.
    if (run_->running()) _stop_for_lost_session();
}

void MainApp::refill_account(const std::string& user, const std::string& password) {
    platform_user_->setText(qt_text(user));
    // Changing the text marks the password as typed, so the refilled one counts from now on.
    // Setting the same text again sends no signal and leaves the flag alone.
    platform_pass_->setText(qt_text(password));
}

// ---- Header figures -------------------------------------------------------------------------

std::string MainApp::_mode_choice() const {
    if (mode_simulate_ && mode_simulate_->isChecked()) return "simulate";
    if (mode_real_ && mode_real_->isChecked()) return "real";
    return "";
}

// Gathers the figures from the mode buttons, run, engine, records panel and platform, lets
// header_figures decide the texts and colours, and writes them to the labels. It changes no state,
// so it can be called after any event, but only once the records panel and the account exist.
void MainApp::_show_header() {
    HeaderSources in;
    in.mode_choice = _mode_choice();
    in.running = run_->running();
    in.engine_simulating = engine_->state().mode == core::BetMode::SIMULATE;
    in.simulate_balance = settings_.simulate_balance;
    // From the records the panel read at its last refresh: one read of today's file each.
    const auto today = records_panel_->todays_records();
    in.simulate_profit_loss = core::profit_loss_of(today, false, true);
    in.real_profit_loss = core::profit_loss_of(today, true, false);
    in.logged_in = _platform_logged_in();
    // The platform is used here without a null check: an account may count as signed in only when
    // there is a platform.
    if (in.logged_in) {
        in.platform_balance = platform_->balance();
        in.platform_user = platform_->username();
        in.last_balance_debug = platform_->last_balance_debug();
    }
    in.form_account = _form_account();
    const auto figures = header_figures(in);
    profit_title_->setText(qt_text(figures.profit.title));
    today_pl_->setText(qt_text(figures.profit.text));
    set_label_colour(today_pl_, qt_text(figures.profit.colour));
    header_account_->setText(qt_text(figures.balance.account));
    header_balance_->setText(qt_text(figures.balance.balance));
    set_label_colour(header_balance_, qt_text(figures.balance.colour));
    // An absent value leaves the login panel's balance as it is; clearing it is left to
    // clear_panel_balance.
    if (figures.panel_balance) platform_balance_->setText(qt_text(*figures.panel_balance));
}

}  // namespace zelmoro::ui
