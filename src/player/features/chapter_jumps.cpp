#include "player/features/chapter_jumps.hpp"

#include "base/log.hpp"
#include "base/text.hpp"
#include "player/screen/player_texts.hpp"

namespace mirabel {

namespace {

// The jump from `from` seconds to the start of chapter `index`.
PlayerCommand jump(const std::vector<Chapter>& chapters, std::uint32_t from, std::size_t index) {
    const Chapter& chapter = chapters.at(index);
    log_line("[Player] Chapter: " + std::to_string(from) + "s -> " + std::to_string(chapter.start) + "s (" +
             chapter.title + ")");
    return PlayerCommand{PlayerCommand::Kind::SeekTo, chapter.start, chapter.title};
}

}  // namespace

void ChapterJumps::on_start(const VideoItem& /*card*/, const PlayerAnswer* answer) {
    chapters_ = answer ? read_chapters(answer->details.description) : std::vector<Chapter>{};
}

KeyAnswer ChapterJumps::on_key(Button button, const NowPlaying& now) {
    if ((button != Button::L2 && button != Button::R2) || chapters_.empty()) return {};
    const std::uint32_t pos = now.position;
    const auto target =
        button == Button::R2 ? next_chapter_start(chapters_, pos) : previous_chapter_start(chapters_, pos);
    if (!target) {
        // None after the last chapter: said, not ignored.
        log_line("[Player] R2 in the last chapter: none after it");
        return {true, PlayerCommand{PlayerCommand::Kind::Say, 0, player_text(PlayerText::LastChapter)}};
    }
    return {true, jump(chapters_, pos, *chapter_at(chapters_, *target))};
}

std::vector<FeatureRow> ChapterJumps::menu_rows(const NowPlaying& now) {
    if (chapters_.empty()) return {};
    FeatureRow row{"Chapters", "", {}, {}};
    const auto playing = chapter_at(chapters_, now.position);
    for (std::size_t i = 0; i < chapters_.size(); ++i) {
        const Chapter& c = chapters_[i];
        row.choices.push_back({minutes_seconds(c.start) + "  " + c.title, playing == i});
    }
    // The chapters the menu listed, though the service's came in meanwhile.
    row.pick = [chapters = chapters_](std::size_t choice, const NowPlaying& at) -> std::optional<PlayerCommand> {
        if (choice >= chapters.size()) return std::nullopt;
        return jump(chapters, at.position, choice);
    };
    return {row};
}

}  // namespace mirabel
