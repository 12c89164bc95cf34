#pragma once

#include <QLabel>
#include <QObject>
#include <QPixmap>
#include <QTimer>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "member/member_client.hpp"
#include "ui/adverts/ad_frames.hpp"
#include "ui/adverts/advert_rules.hpp"
#include "ui/event_loop.hpp"

namespace zelmoro::ui {

// The two advert slots of the login panel: a placeholder until an advert's image has been
// fetched and decoded on a worker, then the still image or the animation at the frames' own
// delays. Decoded frames are kept per address and size, so later renders reuse them and the
// GUI thread never waits on the network. A click opens the slot's link in the system browser.
class AdvertSlots final : public QObject {
    Q_OBJECT

public:
    // `labels` are the slots in screen order (AD_SLOT_COUNT of them, owned by the window);
    // `fetch_timeout` bounds each image fetch, in seconds.
    AdvertSlots(std::vector<QLabel*> labels, double fetch_timeout, QObject* parent);
    ~AdvertSlots() override;

    // Takes the adverts of the remote settings; render() shows them.
    void set_adverts(const std::vector<member::AdSlot>& ads);
    // Shows both slots at `size` pixels (at least AD_SLOT_MIN_SIZE).
    void render(int size);
    // Opens the slot's link, with "https://" in front when it has no scheme; nothing for an
    // empty link or an index outside the slots.
    void open_link(int index);

    const std::vector<member::AdSlot>& remote_ads() const { return remote_ads_; }
    const AdSlotTarget& target(int index) const { return slots_.at(index).target; }
    // What a slot shows now: how many frames (0 for the placeholder), which one, and how long
    // it stays.
    int frame_count(int index) const;
    int shown_frame(int index) const { return slots_.at(index).frame; }
    int shown_frame_delay_ms(int index) const;
    // An image fetch or decoding is under way.
    bool loading() const { return !loading_.empty(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Slot {
        QLabel* label = nullptr;
        QTimer* animation = nullptr;
        AdSlotTarget target;
        int frame = 0;
        // The frames on screen; empty for the placeholder.
        std::vector<QPixmap> frames;
        std::vector<int> delays_ms;
    };
    struct Decoded {
        int size = 0;
        std::vector<QPixmap> frames;
        std::vector<int> delays_ms;
    };

    void show_slot(int index);
    void show_placeholder(Slot& slot);
    void show_frame(int index);
    void load(const std::string& address, int size);
    void on_loaded(const std::string& address, int size, AdFrames frames);

    double fetch_timeout_;
    int size_ = AD_SLOT_MIN_SIZE;
    std::array<Slot, AD_SLOT_COUNT> slots_;
    std::vector<member::AdSlot> remote_ads_;
    // Addresses of the shown adverts: their frames at the latest size, and the fetches under way
    // (address -> size asked for).
    std::map<std::string, Decoded> decoded_;
    std::map<std::string, int> loading_;
    QObject* loop_context_;
    std::shared_ptr<EventLoop> loop_;
};

}  // namespace zelmoro::ui
