/*
 * Fills the two advert labels and keeps them animated. set_adverts stores each slot's image
 * address and link; render, which has to follow, shows frames already decoded at the wanted size
 * or starts a worker to get them. The worker's images are posted back to the GUI thread, where
 * on_loaded caches them in decoded_ and shows them through show_slot. The slots and both maps are
 * touched on that thread alone, so they need no lock.
 */
#include "ui/adverts/advert_slots.hpp"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>
#include <algorithm>
#include <thread>
#include <utility>

#include "ui/look.hpp"
#include "ui/qt_event_loop.hpp"

namespace zelmoro::ui {

namespace {

constexpr const char* PLACEHOLDER_STYLE = "QLabel { background: #ecf0f1; color: #95a5a6; }";
constexpr const char* IMAGE_STYLE = "QLabel { background: #ffffff; }";

}  // namespace

AdvertSlots::AdvertSlots(std::vector<QLabel*> labels, double fetch_timeout, QObject* parent)
    : QObject(parent), fetch_timeout_(fetch_timeout), loop_context_(new QObject(this)) {
    // Built on loop_context_ rather than on this object, so the destructor can cut off posted
    // results while the slots still exist.
    loop_ = std::make_shared<QtEventLoop>(loop_context_);
    for (int i = 0; i < AD_SLOT_COUNT && i < static_cast<int>(labels.size()); ++i) {
        Slot& slot = slots_[i];
        slot.label = labels[i];
        slot.label->setAlignment(Qt::AlignCenter);
        // A slot keeps its last frames while larger ones are decoded.
        slot.label->setScaledContents(true);
        slot.label->installEventFilter(this);
        slot.animation = new QTimer(this);
        slot.animation->setSingleShot(true);
        // The timer runs only while a slot holds at least two frames, and show_placeholder stops
        // it before clearing them, so the modulo never meets a zero. With 3 frames the index goes
        // 0, 1, 2, 0.
        connect(slot.animation, &QTimer::timeout, this, [this, i] {
            Slot& s = slots_[i];
            s.frame = (s.frame + 1) % static_cast<int>(s.frames.size());
            show_frame(i);
        });
        show_placeholder(slot);
    }
}

AdvertSlots::~AdvertSlots() {
    // Late worker results go with the context, before the slots they would touch.
    delete loop_context_;
}

// Changes no label by itself. Frames of images no longer wanted are dropped here, while fetches
// under way for them run on and are discarded by on_loaded.
void AdvertSlots::set_adverts(const std::vector<member::AdSlot>& ads) {
    remote_ads_ = ads;
    const auto targets = ad_slot_targets(ads);
    for (int i = 0; i < AD_SLOT_COUNT; ++i) slots_[i].target = targets[i];
    std::erase_if(decoded_, [&](const auto& entry) {
        return std::none_of(targets.begin(), targets.end(),
                            [&](const auto& t) { return t.image_url == entry.first; });
    });
}

void AdvertSlots::render(int size) {
    size_ = std::max(size, AD_SLOT_MIN_SIZE);
    for (int i = 0; i < AD_SLOT_COUNT; ++i) {
        if (slots_[i].label != nullptr) show_slot(i);
    }
}

void AdvertSlots::show_slot(int index) {
    Slot& slot = slots_[index];
    const std::string& address = slot.target.image_url;
    if (address.empty()) {
        show_placeholder(slot);
        return;
    }
    const auto found = decoded_.find(address);
    const bool current = found != decoded_.end() && found->second.size == size_;
    if (!current) {
        load(address, size_);
        // Older frames of the same image stay, stretched, until the new size arrives.
        if (found == decoded_.end()) show_placeholder(slot);
        return;
    }
    const Decoded& decoded = found->second;
    // A load that gave no frames is cached like any other, so the placeholder stays without a new
    // fetch for as long as the address and size remain the same.
    if (decoded.frames.empty()) {
        show_placeholder(slot);
        return;
    }
    // The same frames at the same size keep playing; a layout pass changes nothing.
    if (!slot.frames.empty() &&
        slot.frames.front().cacheKey() == decoded.frames.front().cacheKey()) {
        return;
    }
    slot.animation->stop();
    // QPixmap copies share their data and keep their cacheKey, which lets the check above
    // recognise frames that are already playing.
    slot.frames = decoded.frames;
    slot.delays_ms = decoded.delays_ms;
    slot.frame = 0;
    slot.label->setText(QString());
    slot.label->setStyleSheet(IMAGE_STYLE);
    show_frame(index);
}

void AdvertSlots::show_placeholder(Slot& slot) {
    slot.animation->stop();
    slot.frames.clear();
    slot.delays_ms.clear();
    slot.frame = 0;
    slot.label->setPixmap(QPixmap());
    slot.label->setText("广告");
    slot.label->setStyleSheet(PLACEHOLDER_STYLE);
}

void AdvertSlots::show_frame(int index) {
    Slot& slot = slots_[index];
    slot.label->setPixmap(slot.frames[slot.frame]);
    // A still image needs no timer. For an animation, delays_ms must hold an entry for each frame,
    // as both are indexed alike.
    if (slot.frames.size() > 1) slot.animation->start(slot.delays_ms[slot.frame]);
}

void AdvertSlots::load(const std::string& address, int size) {
    const auto pending = loading_.find(address);
    // Repeated renders at one size share a single fetch. If 72 is pending and 96 is asked for, the
    // entry becomes 96 and a second worker starts; the 72 result then leaves the entry alone and
    // is dropped because size_ has moved on.
    if (pending != loading_.end() && pending->second == size) return;
    loading_[address] = size;
    // The worker reads only its own copies; the captured this is used inside the posted callback,
    // on the GUI thread.
    std::thread([loop = loop_, this, address, size, timeout = fetch_timeout_] {
        AdFrames frames = load_ad_frames(address, size, timeout);
        loop->post([this, address, size, frames = std::move(frames)]() mutable {
            on_loaded(address, size, std::move(frames));
        });
    }).detach();
}

void AdvertSlots::on_loaded(const std::string& address, int size, AdFrames frames) {
    if (const auto pending = loading_.find(address);
        pending != loading_.end() && pending->second == size) {
        loading_.erase(pending);
    }
    const bool shown = std::any_of(slots_.begin(), slots_.end(),
                                   [&](const Slot& s) { return s.target.image_url == address; });
    if (!shown || size != size_) return;
    Decoded& decoded = decoded_[address];
    decoded.size = size;
    decoded.frames.clear();
    // QPixmap belongs to the GUI thread, so the worker delivers QImage and the conversion happens
    // here.
    for (const QImage& image : frames.frames) decoded.frames.push_back(QPixmap::fromImage(image));
    decoded.delays_ms = std::move(frames.delays_ms);
    for (int i = 0; i < AD_SLOT_COUNT; ++i) {
        if (slots_[i].target.image_url == address) show_slot(i);
    }
}

void AdvertSlots::open_link(int index) {
    if (index < 0 || index >= AD_SLOT_COUNT) return;
    if (const auto target = ad_link_target(slots_[index].target.link)) {
        QDesktopServices::openUrl(QUrl(qt_text(*target)));
    }
}

int AdvertSlots::frame_count(int index) const {
    return static_cast<int>(slots_.at(index).frames.size());
}

int AdvertSlots::shown_frame_delay_ms(int index) const {
    const Slot& slot = slots_.at(index);
    return slot.frames.empty() ? 0 : slot.delays_ms[slot.frame];
}

bool AdvertSlots::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        for (int i = 0; i < AD_SLOT_COUNT; ++i) {
            if (slots_[i].label == watched) open_link(i);
        }
    }
    // The click is only observed; the label still receives the event.
    return QObject::eventFilter(watched, event);
}

}  // namespace zelmoro::ui
