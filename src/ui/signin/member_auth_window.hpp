#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "core/models.hpp"
#include "member/member_client.hpp"
#include "member/start_gate.hpp"
#include "ui/event_loop.hpp"

namespace zelmoro::ui {

// The member sign-in window: sign in or register with the member site, then hand the member
// back to the start gate. Runs its own event loop until it is closed.
class MemberAuthWindow final : public QWidget, public member::SignInWindow {
    Q_OBJECT

public:
    MemberAuthWindow(core::AppSettings settings, member::MemberClient client,
                     QWidget* parent = nullptr);
    ~MemberAuthWindow() override;

    void run_until_closed() override;
    bool ok() const override { return ok_; }
    std::optional<member::MemberInfo> member() const override { return member_; }
    core::AppSettings settings() const override { return settings_; }

    member::AuthMode mode() const { return mode_; }
    bool busy() const { return _busy; }

    void _switch_mode(member::AuthMode mode);
    void _submit();
    void _on_close();

signals:
    void finished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _on_auth_done(const member::MemberResult& result);
    void _show_error(const std::string& message);
    void _set_status(const QString& text, const char* colour);
    // The mode's own line under the form.
    void _show_mode_note();
    // The keyboard starts in the first field still to fill.
    void _focus_first_empty_field();
    void _finish();

    core::AppSettings settings_;
    member::MemberClient client_;
    std::string member_site_url_;
    bool ok_ = false;
    std::optional<member::MemberInfo> member_;
    bool _busy = false;
    bool error_shown_ = false;
    bool finished_ = false;
    member::AuthMode mode_ = member::AuthMode::login;
    QObject* loop_context_ = nullptr;
    std::shared_ptr<EventLoop> loop_;

    QRadioButton* login_radio_ = nullptr;
    QRadioButton* register_radio_ = nullptr;
    QLineEdit* account_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* confirm_password_ = nullptr;
    QLineEdit* mobile_ = nullptr;
    QLineEdit* nickname_ = nullptr;
    std::vector<QWidget*> register_rows_;
    QCheckBox* remember_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* submit_ = nullptr;
};

}  // namespace zelmoro::ui
