/*
 * Builds the form for the notices: the channel, its address and secret, which events are told, and
 * a test button. The constructor fills the widgets from the settings, and read() carries their
 * values back into a settings record. _channel_changed keeps the fields in step with the chosen
 * channel. _send_test uses read() on a copy of the settings, sends from a worker and shows the
 * answer in the card.
 */
#include "ui/notify/notice_card.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "net/http_client.hpp"
#include "notify/channel.hpp"
#include "notify/notice_center.hpp"
#include "ui/look.hpp"

namespace zelmoro::ui {
namespace {

using notify::ChannelKind;

constexpr double TEST_TIMEOUT_S = 10.0;

// The switch has no default, so a compiler can warn when a new kind is left out. OFF leaves the
// switch and gets an empty hint.
const char* address_hint(ChannelKind kind) {
    switch (kind) {
        case ChannelKind::WECOM:
            return "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=…";
        case ChannelKind::DINGTALK:
            return "https://oapi.dingtalk.com/robot/send?access_token=…";
        case ChannelKind::FEISHU:
            return "https://open.feishu.cn/open-apis/bot/v2/hook/…";
        case ChannelKind::WEBHOOK:
            return "https://你的地址/…";
        case ChannelKind::OFF:
            break;
    }
    return "";
}

}  // namespace

NoticeCard::NoticeCard(const core::AppSettings& settings, std::shared_ptr<EventLoop> loop,
                       std::shared_ptr<const core::Clock> clock, QWidget* parent)
    : QWidget(parent), loop_(std::move(loop)), clock_(std::move(clock)), settings_(settings) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const Card card = make_card("通知", this);
    outer->addWidget(card.box);
    auto* grid = new QGridLayout(card.body);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);

    channel_ = new QComboBox(card.body);
    channel_->setObjectName("notify_channel");
    // OFF stands first because index 0 is the fallback below. Each item shows the label and
    // carries the channel's stored value as its data, which is what read() saves.
    for (auto kind : {ChannelKind::OFF, ChannelKind::WECOM, ChannelKind::DINGTALK,
                      ChannelKind::FEISHU, ChannelKind::WEBHOOK}) {
        channel_->addItem(qt_text(std::string(notify::channel_label(kind))),
                          qt_text(std::string(notify::channel_kind_value(kind))));
    }
    // findData gives -1 for a value that is not in the list, and max turns that into 0, the OFF
    // entry.
    channel_->setCurrentIndex(std::max(
        0, channel_->findData(qt_text(std::string(
               notify::channel_kind_value(notify::parse_channel_kind(settings.notify_channel)))))));
    grid->addWidget(new QLabel("方式", card.body), 0, 0);
    grid->addWidget(channel_, 0, 1, 1, 3);

    // The address carries the robot's key: shown only while it is edited.
    url_ = new QLineEdit(qt_text(settings.notify_url), card.body);
    url_->setObjectName("notify_url");
    url_->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    grid->addWidget(new QLabel("地址", card.body), 1, 0);
    grid->addWidget(url_, 1, 1, 1, 3);

    secret_ = new QLineEdit(qt_text(settings.notify_secret), card.body);
    secret_->setObjectName("notify_secret");
    // Unlike the address, the secret stays masked while it is typed too.
    secret_->setEchoMode(QLineEdit::Password);
    secret_->setPlaceholderText("加签密钥（可不填）");
    grid->addWidget(new QLabel("密钥", card.body), 2, 0);
    grid->addWidget(secret_, 2, 1, 1, 3);

    run_ = new QCheckBox("启动与停止", card.body);
    run_->setObjectName("notify_run");
    run_->setChecked(settings.notify_run);
    alarms_ = new QCheckBox("告警与解除", card.body);
    alarms_->setObjectName("notify_alarms");
    alarms_->setChecked(settings.notify_alarms);
    real_bets_ = new QCheckBox("每笔真实投注", card.body);
    real_bets_->setObjectName("notify_real_bets");
    real_bets_->setChecked(settings.notify_real_bets);
    summary_ = new QCheckBox("每日汇总", card.body);
    summary_->setObjectName("notify_summary");
    summary_->setChecked(settings.notify_summary);
    summary_time_ =
        new QTimeEdit(QTime::fromString(qt_text(settings.notify_summary_time), "HH:mm"), card.body);
    summary_time_->setObjectName("notify_summary_time");
    summary_time_->setDisplayFormat("HH:mm");
    grid->addWidget(run_, 3, 0, 1, 2);
    grid->addWidget(alarms_, 3, 2, 1, 2);
    grid->addWidget(real_bets_, 4, 0, 1, 2);
    grid->addWidget(summary_, 4, 2);
    grid->addWidget(summary_time_, 4, 3);

    test_ = new QPushButton("发送测试消息", card.body);
    test_->setObjectName("notify_test");
    answer_ = make_hint("", card.body);
    answer_->setObjectName("notify_answer");
    answer_->setWordWrap(true);
    grid->addWidget(test_, 5, 0, 1, 2);
    grid->addWidget(answer_, 6, 0, 1, 4);
    grid->setColumnStretch(3, 1);

    connect(channel_, &QComboBox::currentIndexChanged, this, [this] { _channel_changed(); });
    connect(summary_, &QCheckBox::toggled, summary_time_, &QWidget::setEnabled);
    connect(test_, &QPushButton::clicked, this, [this] { _send_test(); });
    // The signals were connected after the first values were set, so nothing has fired yet; these
    // two calls bring the enabled states in line with the loaded settings.
    summary_time_->setEnabled(summary_->isChecked());
    _channel_changed();
}

// Overwrites only the notify fields and leaves the rest of the record alone. Disabled fields are
// read as well, so an address survives while the channel is off.
void NoticeCard::read(core::AppSettings& settings) const {
    settings.notify_channel = channel_->currentData().toString().toStdString();
    // Spaces around a pasted address are dropped; they would be hard to notice in a masked field.
    settings.notify_url = url_->text().trimmed().toStdString();
    settings.notify_secret = secret_->text().trimmed().toStdString();
    settings.notify_run = run_->isChecked();
    settings.notify_alarms = alarms_->isChecked();
    settings.notify_summary = summary_->isChecked();
    // Written in the same HH:mm form that the constructor parses.
    settings.notify_summary_time = summary_time_->time().toString("HH:mm").toStdString();
    settings.notify_real_bets = real_bets_->isChecked();
}

void NoticeCard::_channel_changed() {
    const auto kind = notify::parse_channel_kind(channel_->currentData().toString().toStdString());
    const bool on = kind != ChannelKind::OFF;
    url_->setEnabled(on);
    url_->setPlaceholderText(address_hint(kind));
    // WeCom's group robot has no signature.
    secret_->setEnabled(on && kind != ChannelKind::WECOM);
    test_->setEnabled(on);
    // The last test's answer spoke of the channel chosen before.
    answer_->clear();
}

void NoticeCard::_send_test() {
    // The form's values are laid over a copy, so the test uses edits that are not saved yet and
    // settings_ stays unchanged.
    core::AppSettings settings = settings_;
    read(settings);
    const notify::ChannelConfig config = notify::channel_config_of(settings);
    // A value here is the text of what is wrong with the configuration; it is shown and nothing is
    // sent.
    if (const auto problem = notify::channel_problem(config)) {
        answer_->setText(qt_text(*problem));
        return;
    }
    test_->setEnabled(false);
    answer_->setText("正在发送…");
    const notify::Notice notice = notify::test_notice(settings, clock_->now());
    // The first closure runs on the worker and takes only copies and the shared clock, because Qt
    // widgets may be touched on the GUI thread alone. The second one, which gets the answer, does
    // the work on the widgets.
    run_worker<notify::SendAnswer>(
        loop_,
        [config, notice, clock = clock_] {
            // The test goes the way the notices will: through the system's proxy settings.
            const net::HttpClient http;
            // The time is read again at sending; the notice itself was made with the time of the
            // click.
            return notify::send_notice(http, config, notice, clock->now(), TEST_TIMEOUT_S);
        },
        [this](notify::SendAnswer answer) {
            // The channel may have been switched off meanwhile.
            test_->setEnabled(channel_->currentData().toString() != "off");
            answer_->setText(qt_text(answer.text));
        });
}

}  // namespace zelmoro::ui
