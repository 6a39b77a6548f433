// The Details screen's picture: the header (title, channel and counts),
// the tabs, and the description's lines or the comments in view.
#include <algorithm>
#include <functional>
#include <string>

#include "base/utf8.hpp"
#include "graphics/theme.hpp"
#include "ui/details_screen.hpp"
#include "ui/dialog.hpp"
#include "youtube/text_marks.hpp"

namespace mirabel {

namespace {

constexpr float kBodySize = 14;
constexpr std::int32_t kLineStep = 20;
// Bounds the wrapping work and the kept layout for a very long description. Text beyond this many
// lines isn't shown.
constexpr std::size_t kMaxDescriptionLines = 4000;
// Longer comments are cut here, and draw_comment marks the cut with an ellipsis.
constexpr std::size_t kCommentLines = 4;
constexpr Color kLinkColour = 0xFF3EA6FF;

// Breaks one word wider than the width between characters; the line it
// ends on stays open (its start returned, its width in `width_used`).
std::size_t break_word(const Painter& p, std::string_view text, std::size_t from, std::size_t end, std::int32_t width,
                       float size, std::vector<TextLine>& lines, std::size_t max_lines, std::int32_t& width_used) {
    std::size_t line_start = from;
    std::int32_t used = 0;
    std::size_t pos = from;
    while (pos < end) {
        // utf8_next moves pos past one whole character, so a break falls between characters and
        // not inside a multi-byte one.
        const std::size_t at = pos;
        (void)utf8_next(text, pos);
        const std::int32_t w = p.measure(text.substr(at, pos - at), size);
        // With used at 0 the character is placed even if it is wider than the line, so each line
        // takes at least one and the loop can't stall. For seven characters of 30 in a width of
        // 100, two lines of three are pushed and the seventh stays on the open line, with
        // width_used 30.
        if (used > 0 && used + w > width) {
            // width_used is left alone here. The caller doesn't need it, because a full list ends
            // its loop as well.
            if (lines.size() >= max_lines) return at;
            lines.push_back({line_start, at});
            line_start = at;
            used = 0;
        }
        used += w;
    }
    width_used = used;
    return line_start;
}

// Wraps text between from and end, which holds no newline, by filling each line with as many words
// as fit. Lines are appended as half-open byte offsets into the whole text, so nothing is copied
// and marks found in that text can be compared with them. An empty paragraph gives one empty line,
// which keeps blank lines visible.
void wrap_paragraph(const Painter& p, std::string_view text, std::size_t from, std::size_t end, std::int32_t width,
                    float size, std::vector<TextLine>& lines, std::size_t max_lines) {
    const std::int32_t space = p.measure(" ", size);
    std::size_t line_start = from;
    std::size_t line_end = from;
    std::int32_t used = 0;
    std::size_t pos = from;
    while (pos < end && lines.size() < max_lines) {
        // find gives npos when no space is left, and min turns that into the paragraph's end.
        const std::size_t word_end = std::min(end, text.find(' ', pos));
        const std::int32_t w = p.measure(text.substr(pos, word_end - pos), size);
        // The line is closed at the previous word's end, so the space at the break belongs to
        // neither line. With "aa bb", words 40 wide, a space of 5 and a width of 80, 40 + 5 + 40 =
        // 85 is too much, and the lines are 0 to 2 and 3 to 5.
        if (used > 0 && used + space + w > width) {
            lines.push_back({line_start, line_end});
            line_start = pos;
            used = 0;
        }
        // A word this wide always starts with used at 0, because the test above has already closed
        // any line in progress.
        if (w > width) {
            line_start = break_word(p, text, pos, word_end, width, size, lines, max_lines, used);
        } else {
            used += (used > 0 ? space : 0) + w;
        }
        line_end = word_end;
        pos = word_end + 1;
    }
    // The last line is still open when the loop ends and is added here, unless the limit is
    // reached, in which case it is dropped.
    if (lines.size() < max_lines) lines.push_back({line_start, std::max(line_start, line_end)});
}

DialogBox box_of(const Canvas& c) { return details_box(c.width, c.height); }

// One line of the description, its times and links in their colours, the
// picked time lit.
void draw_marked_line(Painter& p, std::string_view text, const TextLine& line, const std::vector<TextMark>& marks,
                      std::size_t picked_start, std::int32_t x, std::int32_t baseline) {
    std::size_t pos = line.start;
    // Finds the first mark that ends after the line starts, so a link begun on the line before
    // keeps its colour. A mark at 10 of length 30 ends at 40 and is found for a line starting at
    // 25. The search needs the marks in text order.
    const auto first = std::lower_bound(marks.begin(), marks.end(), line.start,
                                        [](const TextMark& m, std::size_t at) { return m.start + m.length <= at; });
    for (auto it = first; pos < line.end; ++it) {
        // A mark beginning beyond this line counts as no mark, so the rest of the line is drawn
        // plain and the loop ends.
        if (it != marks.end() && it->start >= line.end) it = marks.end();
        // Both ends are cut to this line, so a mark that wraps is drawn piece by piece, one piece
        // per line.
        const std::size_t mark_start = it == marks.end() ? line.end : std::clamp(it->start, pos, line.end);
        const std::size_t mark_end = it == marks.end() ? line.end : std::min(it->start + it->length, line.end);
        if (mark_start > pos) {
            const std::string_view plain = text.substr(pos, mark_start - pos);
            p.text(plain, x, baseline, kTheme.text_light, kBodySize);
            x += p.measure(plain, kBodySize);
        }
        // Has to come before the code below and the loop's ++it, neither of which may touch the
        // end iterator.
        if (it == marks.end()) break;
        const std::string_view marked = text.substr(mark_start, mark_end - mark_start);
        const std::int32_t w = p.measure(marked, kBodySize);
        // Compares the mark's start in the whole text, so a picked time that wraps is lit on both
        // lines. A picked_start of npos lights none, which is what comments pass.
        const bool lit = it->kind == TextMark::Kind::Time && it->start == picked_start;
        if (lit) fill_rounded_rect(p.canvas(), x - 3, baseline - 15, w + 6, 20, 4, kTheme.accent);
        const Color colour = lit ? kTheme.text : it->kind == TextMark::Kind::Time ? kTheme.key_yellow : kLinkColour;
        p.text(marked, x, baseline, colour, kBodySize);
        x += w;
        pos = mark_end;
    }
}

// The description's lines, wrapped once for its text and width.
std::vector<TextLine> description_lines(const Painter& p, const DetailsState& d, std::int32_t width) {
    // The layout can be changed through a const DetailsState, which lets drawing keep the wrapped
    // lines between frames. Wrapping measures the text word by word, so it is redone only when
    // something it depends on changes.
    DetailsState::Layout& layout = d.layout;
    const std::size_t hash = std::hash<std::string>{}(d.info.description);
    // The hash stands for the text, so no second copy of the description is kept for comparing.
    // The empty check forces the first wrap.
    if (layout.text_hash != hash || layout.width != width || layout.line_starts.empty()) {
        const auto lines = wrap_spans(p, d.info.description, width, kBodySize, kMaxDescriptionLines);
        layout.line_starts.clear();
        layout.line_ends.clear();
        for (const auto& line : lines) {
            layout.line_starts.push_back(line.start);
            layout.line_ends.push_back(line.end);
        }
        layout.text_hash = hash;
        layout.width = width;
    }
    std::vector<TextLine> lines;
    lines.reserve(layout.line_starts.size());
    for (std::size_t i = 0; i < layout.line_starts.size(); ++i)
        lines.push_back({layout.line_starts[i], layout.line_ends[i]});
    return lines;
}

void draw_description(Painter& p, const DetailsState& d, std::int32_t x, std::int32_t top, std::int32_t width,
                      std::int32_t bottom) {
    const std::string& text = d.info.description;
    if (text.empty()) {
        p.text(d.note.empty() ? "No description" : d.note, x, top + 16, kTheme.text_secondary, kBodySize);
        // Drops the lines kept for an earlier description, so they don't outlive their text.
        d.layout = {};
        return;
    }
    const auto lines = description_lines(p, d, width);
    // Whole lines that fit, and at least one. A height of 400 gives 400 / 20 = 20.
    d.layout.in_view = static_cast<std::size_t>(std::max<std::int32_t>((bottom - top) / kLineStep, 1));
    const auto marks = find_text_marks(text);
    std::size_t picked = std::string::npos;
    std::size_t time_index = 0;
    for (const auto& m : marks) {
        // Pick 0 is the channel in the header, so times count from 1: the index is raised before
        // it is compared, and pick 2 lights the second time. Links aren't counted.
        if (m.kind == TextMark::Kind::Time && ++time_index == d.pick) picked = m.start;
    }
    // A scroll beyond the last line draws no lines instead of reading past the vector.
    const std::size_t first = std::min(d.scroll, lines.size());
    for (std::size_t i = first; i < std::min(lines.size(), first + d.layout.in_view); ++i) {
        const std::int32_t baseline = top + 16 + kLineStep * static_cast<std::int32_t>(i - first);
        draw_marked_line(p, text, lines[i], marks, picked, x, baseline);
    }
    if (lines.size() > d.layout.in_view) {
        // Counts from one for the reader: with first at 20, 20 lines in view and 55 in all, it
        // reads "21-40 of 55 lines".
        const std::string where = std::to_string(first + 1) + "-" +
                                  std::to_string(std::min(lines.size(), first + d.layout.in_view)) + " of " +
                                  std::to_string(lines.size()) + " lines";
        p.text_in(Rect{x, 0, width, 0}, where, Align::Right, top - 8, kTheme.text_secondary,
                  kTheme.dialog.caption_size);
    }
}

// Joins the parts that are present, each bringing its own separator, so a missing one leaves no
// stray dot. The counts are ready-made text, which is why the singular is chosen by comparing with
// "1".
std::string comment_header(const Comment& c) {
    std::string header = c.author;
    if (c.by_owner) header += " (channel)";
    if (!c.published.empty()) header += "  •  " + c.published;
    if (!c.likes.empty()) header += "  •  " + c.likes + " likes";
    if (!c.reply_count.empty()) header += "  •  " + c.reply_count + (c.reply_count == "1" ? " reply" : " replies");
    return header;
}

// The height a comment takes: its header and its text's lines.
std::int32_t comment_height(const Painter& p, const Comment& c, std::int32_t width) {
    // Must wrap with the same width, size and limit as draw_comment, or comments would overlap or
    // drift apart. Four lines of text give 20 * 5 + 10 = 110.
    const auto lines = wrap_spans(p, c.text, width, kBodySize, kCommentLines);
    return kLineStep * static_cast<std::int32_t>(1 + lines.size()) + 10;
}

void draw_comment(Painter& p, const Comment& c, bool lit, std::int32_t x, std::int32_t y, std::int32_t width) {
    const std::int32_t h = comment_height(p, c, width);
    if (lit) {
        fill_rounded_rect(p.canvas(), x - 12, y, width + 24, h - 4, kTheme.dialog.row_radius, kTheme.dialog.row_lit);
        draw_rect(p.canvas(), x - 12, y, width + 24, h - 4, 2, kTheme.accent);
    }
    std::int32_t hx = x;
    if (c.pinned) {
        p.text("PINNED", hx, y + 17, kTheme.key_yellow, kTheme.dialog.caption_size);
        // Moves the header right of the word, and the fit below gives up the same room, so the
        // right edge stays put.
        hx += p.measure("PINNED", kTheme.dialog.caption_size) + 10;
    }
    p.text(p.fit(comment_header(c), x + width - hx, kBodySize), hx, y + 17,
           c.by_owner ? kLinkColour : kTheme.text_secondary, kBodySize);
    const auto lines = wrap_spans(p, c.text, width, kBodySize, kCommentLines);
    const auto marks = find_text_marks(c.text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::int32_t baseline = y + 17 + kLineStep * static_cast<std::int32_t>(i + 1);
        draw_marked_line(p, c.text, lines[i], marks, std::string::npos, x, baseline);
        // Adds the ellipsis only when the last allowed line ends before the text does. It is
        // placed after the measured line, and that width isn't taken off when wrapping.
        if (i + 1 == kCommentLines && lines[i].end < c.text.size()) {
            const std::string_view shown =
                std::string_view(c.text).substr(lines[i].start, lines[i].end - lines[i].start);
            p.text("…", x + p.measure(shown, kBodySize), baseline, kTheme.text_light, kBodySize);
        }
    }
}

void draw_comments(Painter& p, const DetailsState& d, std::int32_t x, std::int32_t top, std::int32_t width,
                   std::int32_t bottom) {
    // Comments and replies share this drawing but have separate cursors, so going back from the
    // replies finds the old place.
    const HeldComments& held = d.in_replies ? d.replies : d.comments;
    const std::size_t cursor = d.in_replies ? d.reply_cursor : d.comment_cursor;
    if (held.comments.empty()) {
        const std::string said = d.comments_note.empty() ? "Loading comments…" : d.comments_note;
        p.text(said, x, top + 16, kTheme.text_secondary, kBodySize);
        return;
    }
    // The cursor may lie past the end of the list. Subtracting one can't wrap, because the empty
    // case has returned above.
    const std::size_t at = std::min(cursor, held.comments.size() - 1);
    // From the cursor back as far as the room allows.
    std::size_t first = at;
    std::int32_t used = comment_height(p, held.comments[at], width);
    // Adds whole comments above the cursor's while they fit. With room for 400 and heights of 110,
    // three fit (330, while 440 doesn't), so a cursor on 5 starts the view at 3.
    while (first > 0 && used + comment_height(p, held.comments[first - 1], width) <= bottom - top) {
        used += comment_height(p, held.comments[--first], width);
    }
    std::int32_t y = top;
    for (std::size_t i = first; i < held.comments.size(); ++i) {
        const std::int32_t h = comment_height(p, held.comments[i], width);
        // Stops at the first comment below the cursor that would be cut off. The cursor's own
        // comment is drawn even when it alone is taller than the area.
        if (y + h > bottom && i > at) break;
        draw_comment(p, held.comments[i], i == at, x, y, width);
        y += h;
    }
}

const char* help_text(const DetailsState& d) {
    if (!d.comments_tab)
        return "[UP/DOWN] Scroll   [L1/R1] Page   [LEFT/RIGHT] Channel, times   [A] Open/Play   [Y] Comments   "
               "[B] Back";
    if (d.in_replies) return "[UP/DOWN] Move   [L1/R1] Page   [B] Back to comments";
    return "[UP/DOWN] Move   [L1/R1] Page   [A] Replies   [X] Top/Newest   [Y] Description   [B] Back";
}

// The title's lines, the channel (lit while picked) and the counts;
// returns the baseline of the last line drawn.
std::int32_t draw_header(Painter& p, const DetailsState& d, std::int32_t x, std::int32_t y, std::int32_t width) {
    const Theme::Dialog& t = kTheme.dialog;
    const std::string& title = d.info.title;
    // At most three lines, each moving y down by 26, so a long title pushes everything beneath it
    // lower.
    for (const auto& line : wrap_spans(p, title, width, t.title_size, 3)) {
        p.text(std::string_view(title).substr(line.start, line.end - line.start), x, y, kTheme.text, t.title_size);
        y += 26;
    }
    y += 4;
    const std::string channel = d.info.channel.empty() ? "Unknown channel" : d.info.channel;
    const std::int32_t cw = p.measure(channel, t.row_size);
    // Pick 0 means the channel, and only on the description tab, since comments have cursors of
    // their own.
    const bool lit = !d.comments_tab && d.pick == 0;
    fill_rounded_rect(p.canvas(), x - 8, y - 17, cw + 16, 24, t.topic_radius, lit ? kTheme.accent : t.field);
    p.text(channel, x, y, kTheme.text, t.row_size);
    std::string counts;
    for (const std::string* part : {&d.info.views, &d.info.date}) {
        if (!part->empty()) counts += "  •  " + *part;
    }
    if (!d.info.likes.empty()) counts += "  •  " + d.info.likes + " likes";
    // The counts get the width the channel's name leaves over and are shortened to fit it.
    p.text(p.fit(counts, width - cw - 16, t.row_size), x + cw + 8, y, kTheme.text_secondary, t.row_size);
    return y;
}

void draw_tabs(Painter& p, const DetailsState& d, std::int32_t x, std::int32_t y, std::int32_t width) {
    const Theme::Dialog& t = kTheme.dialog;
    // Replies take over the comments tab's label, and the count appears once it is known.
    const std::string comments = d.in_replies               ? "REPLIES"
                                 : d.comments.count.empty() ? "COMMENTS"
                                                            : "COMMENTS (" + d.comments.count + ")";
    std::int32_t tx = x;
    for (const auto& [label, active] : {std::pair<std::string, bool>{"DESCRIPTION", !d.comments_tab},
                                        std::pair<std::string, bool>{comments, d.comments_tab}}) {
        p.text(label, tx, y, active ? kTheme.key_yellow : kTheme.text_secondary, t.caption_size);
        const std::int32_t w = p.measure(label, t.caption_size);
        if (active) fill_rect(p.canvas(), tx, y + 5, w, 2, kTheme.key_yellow);
        tx += w + 28;
    }
    // The sort order belongs to the list of comments, so it is hidden while replies are shown.
    if (d.comments_tab && !d.in_replies) {
        for (const auto& sort : d.comments.sorts) {
            if (!sort.selected) continue;
            p.text_in(Rect{x, 0, width, 0}, "Sorted: " + sort.title, Align::Right, y, kTheme.text_secondary,
                      t.caption_size);
        }
    }
}

}  // namespace

DialogBox details_box(std::int32_t w, std::int32_t h) { return centred_dialog(w, h, 1160, 620, 60, 90); }

// Splits the text at newlines and wraps each paragraph, all into one list with one limit. Empty
// text gives a single empty line, and a newline at the very end gives an empty last line, so a
// comment without text still takes the height of one line.
std::vector<TextLine> wrap_spans(const Painter& p, std::string_view text, std::int32_t width, float size,
                                 std::size_t max_lines) {
    std::vector<TextLine> lines;
    std::size_t pos = 0;
    while (lines.size() < max_lines) {
        const std::size_t end = std::min(text.size(), text.find('\n', pos));
        wrap_paragraph(p, text, pos, end, width, size, lines, max_lines);
        if (end >= text.size()) break;
        pos = end + 1;
    }
    return lines;
}

// Draws from top to bottom, with each part placed by the one before. The tabs and body hang from
// the baseline draw_header returns, so a three-line title leaves the body less height.
void draw_details(Painter& p, const AppState& state) {
    const DetailsState& d = state.details;
    const Canvas c = p.canvas();
    const DialogBox box = box_of(c);
    draw_dialog_frame(c, box);
    const std::int32_t x = box.x + 32;
    const std::int32_t width = box.w - 64;
    const std::int32_t header_end = draw_header(p, d, x, box.y + 40, width);
    draw_tabs(p, d, x, header_end + 34, width);
    const std::int32_t top = header_end + 48;
    // Keeps 36 free at the foot of the box for the key help.
    const std::int32_t bottom = box.y + box.h - 36;
    if (d.comments_tab) {
        draw_comments(p, d, x, top, width, bottom);
    } else {
        draw_description(p, d, x, top, width, bottom);
    }
    p.text(help_text(d), box.x + 32, box.y + box.h - 14, kTheme.text_secondary, kTheme.dialog.footer_size);
}

}  // namespace mirabel
