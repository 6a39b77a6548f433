#include "player/features/listen_in_background.hpp"

#include "base/log.hpp"

namespace mirabel {

KeyAnswer ListenInBackground::on_key(Button button, const NowPlaying& /*now*/) {
    if (button != Button::Select || revision_ == Revision::R143) return {};
    log_line("[Player] Listen in background (Select)");
    return {true, PlayerCommand{PlayerCommand::Kind::Minimize, 0, {}}};
}

std::vector<FeatureRow> ListenInBackground::menu_rows(const NowPlaying& /*now*/) {
    if (revision_ == Revision::R143) return {};
    FeatureRow row{kListenInBackgroundRow, "", {}, {}};
    row.pick = [](std::size_t, const NowPlaying&) -> std::optional<PlayerCommand> {
        log_line("[Player] Listen in background (the menu)");
        return PlayerCommand{PlayerCommand::Kind::Minimize, 0, {}};
    };
    return {row};
}

}  // namespace mirabel
