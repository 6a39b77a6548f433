// L2 and R2 by chapter: in a video whose description lists chapters, L2
// goes to the start of the chapter playing (or of the one before, early
// in it) and R2 to the next chapter's start (nothing in the last); a video
// without chapters keeps the keys' large step. The menu's Chapters row
// lists them, the one playing marked, and plays from the one chosen. A
// player feature.
#pragma once

#include <vector>

#include "player/answer/chapters.hpp"
#include "player/features/player_feature.hpp"

namespace mirabel {

class ChapterJumps final : public PlayerFeature {
public:
    void on_start(const VideoItem& card, const PlayerAnswer* answer) override;
    KeyAnswer on_key(Button button, const NowPlaying& now) override;
    void on_chapters(const std::vector<Chapter>& chapters) override { chapters_ = chapters; }
    std::vector<FeatureRow> menu_rows(const NowPlaying& now) override;

private:
    std::vector<Chapter> chapters_;
};

}  // namespace mirabel
