/*
 * Reads the chapters out of a starting video's description and answers L2 and R2 with a seek to a
 * neighbouring chapter's start. on_start replaces the list that on_key searches from the current
 * position, so without an answer, or without chapters in it, both keys get an empty reply.
 */
#include "player/chapter_jumps.hpp"

#include "base/log.hpp"
#include "player/player_texts.hpp"

namespace mirabel {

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
    // The target is itself the start of a chapter, which the dereference relies on.
    const Chapter& chapter = chapters_[*chapter_at(chapters_, *target)];
    log_line("[Player] Chapter: " + std::to_string(pos) + "s -> " + std::to_string(chapter.start) + "s (" +
             chapter.title + ")");
    return {true, PlayerCommand{PlayerCommand::Kind::SeekTo, chapter.start, chapter.title}};
}

}  // namespace mirabel
