/*
 * Answers Select with a Minimize command, except under R143, where the key stays unhandled.
 */
#include "player/listen_in_background.hpp"

namespace mirabel {

KeyAnswer ListenInBackground::on_key(Button button, const NowPlaying& /*now*/) {
    if (button != Button::Select || revision_ == Revision::R143) return {};
    return {true, PlayerCommand{PlayerCommand::Kind::Minimize, 0, {}}};
}

}  // namespace mirabel
