// The member's remote settings: the chat key (kept in memory only) and the advert slots.
#include <algorithm>

#include "core/settings_file.hpp"
#include "ui/adverts/advert_slots.hpp"
#include "ui/main_window/main_app.hpp"

namespace zelmoro::ui {

void MainApp::_fetch_remote_config_async() {
    if (!member_info_ || member_info_->token.empty()) return;
    const std::string site = core::resolve_member_site_url(&settings_);
    // A failed fetch leaves the placeholders and the key; its message is dropped.
    _run_worker<std::optional<member::RemoteAppConfig>>(
        [site, token = member_info_->token, timeout = settings_.request_timeout,
         proxy = settings_.platform_proxy] {
            return member::fetch_remote_config(site, token, timeout, proxy).config;
        },
        [this](std::optional<member::RemoteAppConfig> config) {
            if (config) _apply_remote_config(*config);
        });
}

void MainApp::_apply_remote_config(const member::RemoteAppConfig& config) {
    // Every later form reading carries the key over from settings_; the file never holds it.
    if (!config.deepseek_api_key.empty()) settings_.deepseek_api_key = config.deepseek_api_key;
    adverts_->set_adverts(config.ads);
    adverts_->render(std::max(_current_ad_size_value, AD_SLOT_MIN_SIZE));
}

}  // namespace zelmoro::ui
