// The player menu's "Details" row: A on it opens the video's Details screen
// over the paused picture (PlayerCommand::Kind::Details; the session asks
// the screens above it for it). A player feature.
#pragma once

#include <vector>

#include "player/features/player_feature.hpp"

namespace mirabel {

class DetailsRow final : public PlayerFeature {
public:
    std::vector<FeatureRow> menu_rows(const NowPlaying& now) override;
};

}  // namespace mirabel
