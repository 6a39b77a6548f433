/*
 * Gathers what the player's screen says of a video, paints the bars around the picture, and puts a
 * box over them when playback fails. The two osd_video functions reduce a card, an answer or the
 * published state to an OsdVideo, working out its length and quality label on the way.
 * draw_player_osd takes that value and lays everything out in fixed pixel offsets from the
 * canvas's size and the measured widths of its labels. draw_player_failure paints the same bars
 * first and then its box on top, with text broken up by wrap_lines. Nothing is kept between calls,
 * so each drawing depends on its arguments and on the pixels already in the canvas.
 */
#include "player/screen/osd.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "graphics/theme.hpp"

namespace mirabel {

namespace {

constexpr const Theme::Osd& kOsd = kTheme.osd;

// The title is cut while it is four bytes or longer, with no room made for
// the "..." it then gets.
constexpr EllipsisRule kTitleRule{.shortest_cut = 4, .extra_drops = 0, .dots_from = 0};

void chip(Canvas c, std::int32_t x, std::int32_t y, std::int32_t w, Color colour = kOsd.chip) {
    fill_rounded_rect(c, x, y, w, kOsd.chip_height, kOsd.chip_radius, colour);
}

}  // namespace

std::uint32_t parse_duration(const std::string& text) {
    std::vector<std::string_view> pieces;
    std::string_view rest = trim_space(text);
    for (;;) {
        const auto colon = rest.find(':');
        // After the last colon `colon` is npos, and substr then takes the whole rest, so text
        // without a colon still gives one piece.
        pieces.push_back(rest.substr(0, colon));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    // A piece that does not parse counts as 0 without spoiling the others. The 64-bit product
    // holds even UINT32_MAX * 3600.
    const auto term = [&](std::size_t i, std::uint64_t scale) -> std::uint64_t {
        return parse_unsigned(pieces[i], UINT32_MAX).value_or(0) * scale;
    };
    // "1:02:03" gives 3600 + 120 + 3 = 3723 and "4:05" gives 245; one piece, or more than three,
    // leaves 0.
    std::uint64_t total = 0;
    if (pieces.size() == 3) {
        total = term(0, 3600) + term(1, 60) + term(2, 1);
    } else if (pieces.size() == 2) {
        total = term(0, 60) + term(1, 1);
    }
    return static_cast<std::uint32_t>(total);
}

std::uint32_t video_length(const VideoItem& card, const PlayerAnswer* answer) {
    if (answer && answer->details.length_seconds > 0) return answer->details.length_seconds;
    return parse_duration(card.duration);
}

std::string quality_label(std::uint32_t height, bool live) {
    if (live) return "Live";
    return height > 0 ? std::to_string(height) + "p" : "";
}

OsdVideo osd_video(const VideoItem& card, const PlayerAnswer* answer, std::uint32_t height) {
    // An answer marked live but without an HLS address is labelled by its height, like an ordinary
    // video.
    const bool live = answer && answer->details.is_live && !answer->hls_url.empty();
    // `marks` stays empty here and in the overload below: a caller that wants marks on the bar
    // adds them to the result.
    return OsdVideo{card.title, card.author, video_length(card, answer), quality_label(height, live)};
}

OsdVideo osd_video(const NowPlaying& now) {
    return OsdVideo{now.card.title, now.card.author, now.length, quality_label(now.quality_height, now.live)};
}

std::string osd_subtitle(const OsdVideo& video) {
    const std::string channel = video.author.empty() ? std::string("YouTube Video") : video.author;
    return video.quality.empty() ? channel : channel + " • " + video.quality;
}

namespace {

// The marks over a bar of `width` at (x, y), each at least 2 pixels wide.
void draw_bar_marks(Canvas c, const OsdVideo& video, std::int32_t x, std::int32_t y, std::int32_t width) {
    // Without a length there is no scale to place marks on, and the division below would be by
    // zero.
    if (video.total == 0) return;
    // Seconds to a pixel column, in 64 bits so that the product cannot overflow. With x = 40,
    // width = 560 and total = 200, second 50 lands on 40 + 50 * 560 / 200 = 180. Times past the
    // end are held at the bar's right end.
    const auto at = [&](std::uint32_t s) {
        return x + static_cast<std::int32_t>(std::uint64_t{std::min(s, video.total)} *
                                             static_cast<std::uint64_t>(width) / video.total);
    };
    for (const BarMark& m : video.marks) {
        const std::int32_t x0 = at(m.start);
        // The minimum also covers a mark whose end is not after its start, where the difference is
        // zero or negative.
        fill_rect(c, x0, y, std::max(2, at(m.end) - x0), 4, kTheme.key_gold);
    }
}

}  // namespace

void draw_player_osd(Painter p, const OsdVideo& video, bool paused, const std::string& message, std::uint32_t position,
                     Revision revision) {
    const Canvas c = p.canvas();
    const std::int32_t W = c.width;
    const std::int32_t H = c.height;
    // The width shared by the top panel and the control bar, 24 pixels from each side: 592 on a
    // screen of 640. Below 348 pixels of screen it stays at 300, and the right margin shrinks.
    const std::int32_t B = std::max(W - 48, 300);

    if (!paused) {
        clear(c, kTheme.background);
        fill_rounded_rect(c, 24, 20, B, 72, kOsd.panel_radius, kTheme.panel);
        draw_rect(c, 24, 20, B, 72, 1, kOsd.panel_border);
        fill_rounded_rect(c, 40, 40, 88, 32, kOsd.logo_radius, kTheme.accent);
        p.text("MIRABEL", 50, 62, kTheme.text, kOsd.logo_size);
        p.text(p.fit(video.title, B - 288, kOsd.title_size, kTitleRule), 144, 50, kTheme.text, kOsd.title_size);
        p.text(osd_subtitle(video), 144, 74, kTheme.text_secondary, kOsd.subtitle_size);
        fill_rounded_rect(c, B - 36, 40, 44, 32, kOsd.logo_radius, kOsd.chip);
        p.text("VI", B - 22, 62, kTheme.key_green, kOsd.label_size);
    }

    // "PAUSED" gets no box: the paused screen shows its state by the time chip and the changed
    // first hint.
    if (!message.empty() && message != "PAUSED") {
        const std::int32_t tw = p.measure(message, kOsd.message_size);
        // 24 pixels of padding on each side of the text: 200 pixels of text make a box of 248,
        // while 100 make the minimum of 180.
        const std::int32_t bw = std::max(tw + 48, 180);
        fill_rounded_rect(c, W / 2 - bw / 2, H / 2 - 25, bw, 50, kOsd.message_radius, kOsd.message_box);
        draw_rect(c, W / 2 - bw / 2, H / 2 - 25, bw, 50, 1, kOsd.message_border);
        p.text_centred_at(message, W / 2, H / 2 + 7, kTheme.text, kOsd.message_size);
    }

    if (paused) {
        // Where the video stands, over the bar's right end.
        const std::string times =
            minutes_seconds(position) + (video.total > 0 ? " / " + minutes_seconds(video.total) : "");
        const std::int32_t tw = p.measure(times, kOsd.label_size);
        fill_rounded_rect(c, 24 + B - tw - 32, H - 124, tw + 32, 34, kOsd.bar_radius, kOsd.control_bar);
        p.text(times, 24 + B - tw - 16, H - 100, kTheme.text, kOsd.label_size);
    }
    fill_rounded_rect(c, 24, H - 84, B, 68, kOsd.bar_radius, kOsd.control_bar);
    draw_rect(c, 24, H - 84, B, 68, 1, kOsd.control_border);

    fill_rounded_rect(c, 40, H - 72, B - 32, 4, kOsd.track_radius, kTheme.chip);
    const std::uint32_t total = video.total;
    // An unknown length shows a token 5 % of the bar, whatever the position; a position past the
    // end fills it and no more.
    const float fraction =
        total == 0 ? 0.05f : std::clamp(static_cast<float>(position) / static_cast<float>(total), 0.0f, 1.0f);
    const std::int32_t filled = std::max(4, static_cast<std::int32_t>(fraction * static_cast<float>(B - 32)));
    fill_rounded_rect(c, 40, H - 72, filled, 4, kOsd.track_radius, kTheme.accent);
    // After the fill, so that marks already played stay visible, and before the knob, which lies
    // over both.
    draw_bar_marks(c, video, 40, H - 72, B - 32);
    // The knob sits at the fill's end but at most at B + 5, 3 pixels short of the track's end at B
    // + 8.
    const std::int32_t cx = std::min(B + 5, filled + 40);
    const std::int32_t cy = H - 70;
    for (std::int32_t dy = -4; dy <= 4; ++dy) {
        for (std::int32_t dx = -4; dx <= 4; ++dx) {
            // Keeps the points within radius 4: (4, 0) is in, (3, 3) with 18 is out.
            if (dx * dx + dy * dy <= 16) set_pixel(c, cx + dx, cy + dy, kTheme.text);
        }
    }

    const std::int32_t y = H - 56;
    const std::int32_t base = H - 41;
    chip(c, 40, y, 24);
    p.text("A", 47, base, kTheme.key_green, kOsd.key_size);
    const char* first = paused ? "Tiếp tục" : "Tạm dừng";
    p.text(first, 68, base, kTheme.text_light, kOsd.label_size);
    // Each hint starts 16 pixels after the label before it. t1 and t2 are sums of label widths
    // alone; from t3 on the running value also includes the previous chip's offset (138, then 48),
    // which is why the constants change. A changed label moves all later hints by itself, a
    // changed chip width needs the offsets after it adjusted.
    const std::int32_t t1 = p.measure(first, kOsd.label_size);

    chip(c, t1 + 84, y, 34);
    p.text("<>", t1 + 90, base, kTheme.key_cyan, kOsd.key_size);
    p.text("Tua 15s", t1 + 122, base, kTheme.text_light, kOsd.label_size);
    const std::int32_t t2 = t1 + p.measure("Tua 15s", kOsd.label_size);

    chip(c, t2 + 138, y, 28);
    p.text("R1", t2 + 143, base, kTheme.key_gold, kOsd.shoulder_size);
    p.text("Bài kế", t2 + 170, base, kTheme.text_light, kOsd.label_size);
    const std::int32_t t3 = t2 + p.measure("Bài kế", kOsd.label_size) + 138;

    chip(c, t3 + 48, y, 28);
    p.text("L1", t3 + 53, base, kTheme.key_gold, kOsd.shoulder_size);
    p.text("Bài trước", t3 + 80, base, kTheme.text_light, kOsd.label_size);
    const std::int32_t t4 = t3 + p.measure("Bài trước", kOsd.label_size) + 48;

    // Release 1.4.3 sends the video to background audio with B.
    const char* back = revision == Revision::R143 ? "Chạy nền" : "Quay lại";
    chip(c, t4 + 48, y, 24);
    p.text("B", t4 + 55, base, kTheme.key_red, kOsd.key_size);
    p.text(back, t4 + 76, base, kTheme.text_light, kOsd.label_size);
    const std::int32_t t5 = t4 + p.measure(back, kOsd.label_size) + 48;

    chip(c, t5 + 44, y, 44);
    p.text("MENU", t5 + 48, base, kTheme.text_light, kOsd.menu_size);
    p.text("Thoát", t5 + 92, base, kTheme.text_light, kOsd.label_size);

    // Counted back from the right end, not from t5, so the volume hint stays put whatever the
    // labels measure.
    chip(c, B - 94, y, 38, kOsd.volume_chip);
    p.text("VOL", B - 88, H - 42, kOsd.volume_label, kOsd.shoulder_size);
    p.text("Âm lượng", B - 52, base, kTheme.text_pale, kOsd.volume_size);
}

std::vector<std::string> wrap_lines(Painter p, const std::string& text, std::int32_t max_width, float size,
                                    std::size_t max_lines) {
    std::vector<std::string> lines;
    std::string line;
    bool cut = false;
    for (const auto& word : split_unicode_words(text)) {
        const std::string candidate = line.empty() ? word : line + " " + word;
        // The first word of a line is taken whatever its width; otherwise an empty line would be
        // pushed before a word that is too wide.
        if (line.empty() || p.measure(candidate, size) <= max_width) {
            line = candidate;
            continue;
        }
        // The line in hand would be the last one allowed, so the rest is dropped. With `max_lines`
        // 0 this never holds, and the number of lines is unlimited.
        if (lines.size() + 1 == max_lines) {
            cut = true;
            break;
        }
        lines.push_back(line);
        line = word;
    }
    // The dots are added before fitting, so a cut line is shortened to make room for them. An
    // uncut line goes in as it is, even a single word wider than `max_width`.
    if (!line.empty()) lines.push_back(cut ? p.fit(line + " ...", max_width, size) : line);
    return lines;
}

void draw_player_failure(Painter p, const OsdVideo& video, const std::string& reason, const std::string& detail,
                         Revision revision) {
    // Has to come first: unpaused, it clears the canvas and would wipe out the box. The empty
    // message keeps the centre free.
    draw_player_osd(p, video, false, "", 0, revision);
    const Canvas c = p.canvas();
    const std::int32_t inner = std::min(c.width - 144, 720);
    const auto reason_lines = wrap_lines(p, reason, inner, kOsd.title_size, 2);
    const auto detail_lines = wrap_lines(p, detail, inner, kOsd.subtitle_size, 2);
    const char* hint = "Press any button to go back";
    std::int32_t widest = p.measure(hint, kOsd.label_size);
    for (const auto& l : reason_lines) widest = std::max(widest, p.measure(l, kOsd.title_size));
    for (const auto& l : detail_lines) widest = std::max(widest, p.measure(l, kOsd.subtitle_size));
    const auto count = [](const std::vector<std::string>& v) { return static_cast<std::int32_t>(v.size()); };
    const std::int32_t bw = widest + 48;
    // Two reason lines and one detail line give 40 + 52 + 20 + 30 = 142. The steps of 26 and 20
    // must match those added to `y` below; the hint then sits 24 pixels above the box's bottom for
    // any number of lines.
    const std::int32_t bh = 40 + count(reason_lines) * 26 + count(detail_lines) * 20 + 30;
    const std::int32_t bx = c.width / 2 - bw / 2;
    const std::int32_t by = c.height / 2 - bh / 2;
    fill_rounded_rect(c, bx, by, bw, bh, kOsd.message_radius, kOsd.message_box);
    draw_rect(c, bx, by, bw, bh, 1, kOsd.message_border);
    std::int32_t y = by + 36;
    for (const auto& l : reason_lines) {
        p.text_centred_at(l, c.width / 2, y, kTheme.text, kOsd.title_size);
        y += 26;
    }
    for (const auto& l : detail_lines) {
        p.text_centred_at(l, c.width / 2, y, kTheme.text_secondary, kOsd.subtitle_size);
        y += 20;
    }
    p.text_centred_at(hint, c.width / 2, y + 10, kTheme.text_light, kOsd.label_size);
}

}  // namespace mirabel
