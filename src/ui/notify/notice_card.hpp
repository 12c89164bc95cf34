#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QWidget>
#include <memory>

#include "core/clock.hpp"
#include "core/models.hpp"
#include "ui/event_loop.hpp"

// The "通知" card: the channel, its address and signing secret (both masked), the events to
// send, the summary's time and a "发送测试消息" button that says what came back.
namespace zelmoro::ui {

class NoticeCard final : public QWidget {
    Q_OBJECT

public:
    NoticeCard(const core::AppSettings& settings, std::shared_ptr<EventLoop> loop,
               std::shared_ptr<const core::Clock> clock, QWidget* parent = nullptr);

    // The card's choices written into `settings`.
    void read(core::AppSettings& settings) const;

private:
    void _channel_changed();
    void _send_test();

    std::shared_ptr<EventLoop> loop_;
    std::shared_ptr<const core::Clock> clock_;
    core::AppSettings settings_;  // what a test message names (the lottery)
    QComboBox* channel_ = nullptr;
    QLineEdit* url_ = nullptr;
    QLineEdit* secret_ = nullptr;
    QCheckBox* run_ = nullptr;
    QCheckBox* alarms_ = nullptr;
    QCheckBox* summary_ = nullptr;
    QTimeEdit* summary_time_ = nullptr;
    QCheckBox* real_bets_ = nullptr;
    QPushButton* test_ = nullptr;
    QLabel* answer_ = nullptr;
};

}  // namespace zelmoro::ui
