#include "ui/signin/member_auth_window.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <thread>
#include <vector>

#include "core/app_paths.hpp"
#include "core/catalogue.hpp"
#include "core/settings_file.hpp"
#include "ui/look.hpp"
#include "ui/qt_event_loop.hpp"

namespace zelmoro::ui {

namespace {

constexpr const char* STATUS_COLOUR = "#636e72";

// A form row: label 8 characters wide, an entry 26 wide that stretches, an optional hint.
QWidget* form_row(QWidget* panel, const char* label_text, QLineEdit* entry, const char* hint) {
    auto* row = new QWidget(panel);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 5, 0, 5);
    auto* label = make_label(label_text, text_font(9), "#2c3e50", row);
    label->setFixedWidth(chars_wide(label, 8));
    layout->addWidget(label);
    entry->setParent(row);
    entry->setMinimumWidth(chars_wide(entry, 12));
    layout->addWidget(entry, 1);
    if (hint != nullptr) {
        layout->addSpacing(6);
        layout->addWidget(make_hint(hint, row));
    }
    return row;
}

}  // namespace

MemberAuthWindow::MemberAuthWindow(core::AppSettings settings, member::MemberClient client,
                                   QWidget* parent)
    : QWidget(parent),
      settings_(std::move(settings)),
      client_(std::move(client)),
      member_site_url_(core::resolve_member_site_url(&settings_)) {
    loop_context_ = new QObject(this);
    loop_ = std::make_shared<QtEventLoop>(loop_context_);
    setWindowTitle(QString(core::APP_NAME) + " — 会员登录");
    fill_background(this, WINDOW_BACKGROUND);
    if (auto icon = load_app_icon(core::ICON_ICO)) {
        setWindowIcon(*icon);
    } else if ((icon = load_app_icon(core::ICON_PNG))) {
        setWindowIcon(*icon);
    }

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QWidget(this);
    fill_background(header, "#1e272e");
    auto* header_layout = new QVBoxLayout(header);
    header_layout->setContentsMargins(0, 14, 0, 12);
    header_layout->setSpacing(14);
    auto* name = make_label(core::APP_NAME, text_font(16, true), "#ecf0f1", header);
    name->setAlignment(Qt::AlignCenter);
    header_layout->addWidget(name);
    auto* subtitle = make_label("登录开奖网会员后可使用本软件 · 与开奖网共用账号", text_font(9),
                                "#bdc3c7", header);
    subtitle->setAlignment(Qt::AlignCenter);
    header_layout->addWidget(subtitle);
    root->addWidget(header);

    auto* body = new QWidget(this);
    auto* body_layout = new QVBoxLayout(body);
    body_layout->setContentsMargins(24, 12, 24, 12);
    body_layout->setSpacing(0);
    auto* modes = new QHBoxLayout();
    modes->setSpacing(12);
    login_radio_ = new QRadioButton("登录", body);
    register_radio_ = new QRadioButton("注册", body);
    login_radio_->setChecked(true);
    modes->addWidget(login_radio_);
    modes->addWidget(register_radio_);
    modes->addStretch(1);
    body_layout->addLayout(modes);
    body_layout->addSpacing(10);
    connect(login_radio_, &QRadioButton::clicked, this,
            [this] { _switch_mode(member::AuthMode::login); });
    connect(register_radio_, &QRadioButton::clicked, this,
            [this] { _switch_mode(member::AuthMode::register_member); });

    auto* panel = new QWidget(body);
    panel->setObjectName("form_panel");
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet("QWidget#form_panel { background: #ffffff; border: 1px solid #dfe6e9; }");
    auto* panel_layout = new QVBoxLayout(panel);
    panel_layout->setContentsMargins(16, 14, 16, 14);
    panel_layout->setSpacing(0);
    account_ = new QLineEdit(QString::fromStdString(settings_.member_username));
    password_ = new QLineEdit();
    password_->setEchoMode(QLineEdit::Password);
    confirm_password_ = new QLineEdit();
    confirm_password_->setEchoMode(QLineEdit::Password);
    mobile_ = new QLineEdit();
    nickname_ = new QLineEdit();
    panel_layout->addWidget(form_row(panel, "用户名", account_, nullptr));
    panel_layout->addWidget(form_row(panel, "密码", password_, nullptr));
    register_rows_ = {form_row(panel, "确认密码", confirm_password_, nullptr),
                      form_row(panel, "手机号", mobile_, "必填 11 位"),
                      form_row(panel, "昵称", nickname_, "选填")};
    for (auto* row : register_rows_) panel_layout->addWidget(row);
    body_layout->addWidget(panel);
    // An error stands only until the user changes what it was about.
    for (auto* field : {account_, password_, confirm_password_, mobile_, nickname_}) {
        connect(field, &QLineEdit::textChanged, this, [this] {
            if (error_shown_) _show_mode_note();
        });
    }

    body_layout->addSpacing(10);
    remember_ = new QCheckBox("记住登录（下次自动进入）", body);
    remember_->setFont(text_font(9));
    remember_->setChecked(true);
    body_layout->addWidget(remember_);
    body_layout->addSpacing(8);
    status_ = make_label("", text_font(9), STATUS_COLOUR, body);
    status_->setWordWrap(true);
    status_->setMaximumWidth(340);
    status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    body_layout->addWidget(status_);
    body_layout->addStretch(1);
    root->addWidget(body, 1);

    auto* footer = new QWidget(this);
    fill_background(footer, WINDOW_BACKGROUND);
    auto* footer_layout = new QHBoxLayout(footer);
    footer_layout->setContentsMargins(24, 14, 24, 14);
    submit_ = new QPushButton(footer);
    submit_->setMinimumWidth(chars_wide(submit_, 14));
    auto* quit = new QPushButton("退出", footer);
    quit->setMinimumWidth(chars_wide(quit, 8));
    footer_layout->addWidget(submit_);
    footer_layout->addStretch(1);
    footer_layout->addWidget(quit);
    root->addWidget(footer);
    connect(submit_, &QPushButton::clicked, this, [this] { _submit(); });
    connect(quit, &QPushButton::clicked, this, [this] { _on_close(); });
    connect(account_, &QLineEdit::returnPressed, this, [this] { _submit(); });
    connect(password_, &QLineEdit::returnPressed, this, [this] { _submit(); });

    _switch_mode(member::AuthMode::login);
}

MemberAuthWindow::~MemberAuthWindow() {
    delete loop_context_;
    loop_context_ = nullptr;
}

void MemberAuthWindow::_switch_mode(member::AuthMode mode) {
    mode_ = mode;
    const auto view = member::auth_mode_view(mode);
    (mode == member::AuthMode::login ? login_radio_ : register_radio_)->setChecked(true);
    for (auto* row : register_rows_) row->setVisible(view.register_rows);
    submit_->setText(view.submit_text);
    _show_mode_note();
    setFixedSize(view.width, view.height);
    const QScreen* screen = QApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, view.width, view.height);
    const auto at = member::centred_position(area.width(), area.height(), view.width, view.height);
    move(area.x() + at.x, area.y() + at.y);
    _focus_first_empty_field();
}

void MemberAuthWindow::_focus_first_empty_field() {
    // The optional nickname never asks for the focus.
    std::vector<QLineEdit*> fields = {account_, password_};
    if (mode_ == member::AuthMode::register_member) {
        fields.insert(fields.end(), {confirm_password_, mobile_});
    }
    const auto empty = std::find_if(fields.begin(), fields.end(),
                                    [](const QLineEdit* field) { return field->text().isEmpty(); });
    (empty != fields.end() ? *empty : fields.front())->setFocus();
}

void MemberAuthWindow::_set_status(const QString& text, const char* colour) {
    status_->setText(text);
    set_label_colour(status_, colour);
    error_shown_ = false;
}

void MemberAuthWindow::_show_mode_note() {
    // A note, never in the error's red.
    _set_status(member::auth_mode_view(mode_).status_text, STATUS_COLOUR);
}

void MemberAuthWindow::_show_error(const std::string& message) {
    _set_status(QString::fromStdString(message), RED);
    error_shown_ = true;
}

void MemberAuthWindow::_submit() {
    if (_busy) return;
    member::AuthForm form;
    form.account = account_->text().toStdString();
    form.password = password_->text().toStdString();
    form.confirm_password = confirm_password_->text().toStdString();
    form.mobile = mobile_->text().toStdString();
    form.nickname = nickname_->text().toStdString();
    if (const auto problem = member::check_auth_form(mode_, form)) {
        _show_error(*problem);
        return;
    }
    client_.update_site_url(member_site_url_);
    settings_.member_site_url = member_site_url_;
    _busy = true;
    submit_->setEnabled(false);
    _set_status(member::CONNECTING_TEXT, STATUS_COLOUR);
    // The posted result runs only while the window's loop context lives.
    std::thread([this, loop = loop_, client = client_, mode = mode_, form] {
        auto result = member::send_auth_request(client, mode, form);
        loop->post([this, result = std::move(result)] { _on_auth_done(result); });
    }).detach();
}

void MemberAuthWindow::_on_auth_done(const member::MemberResult& result) {
    _busy = false;
    submit_->setEnabled(true);
    const auto done = member::on_auth_done(result, remember_->isChecked());
    if (!done.member) {
        _show_error(done.error);
        return;
    }
    member_ = done.member;
    ok_ = true;
    _finish();
}

void MemberAuthWindow::_on_close() {
    if (_busy) return;
    ok_ = false;
    _finish();
}

void MemberAuthWindow::_finish() {
    finished_ = true;
    hide();
    emit finished();
}

void MemberAuthWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    _on_close();
}

void MemberAuthWindow::run_until_closed() {
    if (finished_) return;
    QEventLoop loop;
    connect(this, &MemberAuthWindow::finished, &loop, &QEventLoop::quit);
    show();
    loop.exec();
}

}  // namespace zelmoro::ui
