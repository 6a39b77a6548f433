// Listen in background on release 1.4.4: Select while a video plays sends
// it to background audio, as B does on release 1.4.3 (where B keeps that
// meaning and Select nothing). B and Menu keep theirs on both releases. A
// player feature.
#pragma once

#include "core/revision.hpp"
#include "player/features/player_feature.hpp"
#include "player/screen/player_menu.hpp"

namespace mirabel {

// The player menu's row and what it says.
inline constexpr const char* kListenInBackgroundRow = "Listen in background";

class ListenInBackground final : public PlayerFeature {
public:
    explicit ListenInBackground(Revision revision) : revision_(revision) {}
    KeyAnswer on_key(Button button, const NowPlaying& now) override;
    // The player menu's row, on release 1.4.4: A sends the video to the
    // background.
    std::vector<FeatureRow> menu_rows(const NowPlaying& now) override;

private:
    Revision revision_;
};

}  // namespace mirabel
