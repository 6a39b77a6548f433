/*
 * Paints the grid screen: the title bar with its category pills, one page of video cards, and the
 * status bar, along with the texts and measures they need. grid_layout derives the sizes from the
 * canvas, and draw_grid_backdrop hands them to the title bar and to the page. The status bar is a
 * separate call, and the backdrop leaves its rows unpainted. Drawing reads AppState without
 * changing it, looks thumbnails up in SharedState and takes clock and battery from a StatusSource.
 * What it keeps from frame to frame is a small table of scaled thumbnails.
 */
#include "ui/grid.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "base/file_io.hpp"
#include "base/read_bounds.hpp"
#include "base/text.hpp"
#include "graphics/theme.hpp"
#include "graphics/toast.hpp"
#include "ui/banner.hpp"
#include "youtube/card_marks.hpp"
#include "youtube/categories.hpp"
#include "youtube/search_filter.hpp"
#include "youtube/thumbnail_fetch.hpp"

namespace mirabel {

namespace {

// Shown when no battery file can be read as a number.
constexpr int kDefaultBattery = 94;
constexpr const char* kBatteryFiles[] = {
    "/sys/class/power_supply/axp2202-battery/capacity",
    "/sys/class/power_supply/axp2101-battery/capacity",
    "/sys/class/power_supply/battery/capacity",
};

// Reads the clock and the battery anew on every call and keeps nothing in between.
class DeviceStatus final : public StatusSource {
public:
    std::string clock_text() override {
        const std::time_t t = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&t, &local);
        char buf[8];
        std::snprintf(buf, sizeof buf, "%02d:%02d", local.tm_hour, local.tm_min);
        return buf;
    }
    int battery_percent() override {
        for (const char* path : kBatteryFiles) {
            if (auto text = read_file(path, kSmallTextBytes)) {
                if (auto p = parse_battery_capacity(*text)) return *p;
            }
        }
        return kDefaultBattery;
    }
};

constexpr const Theme::Grid& kGrid = kTheme.grid;

// The room of the mark beside the pills for those out of view.
constexpr std::int32_t kTabArrow = 14;

// A small triangle pointing left or right, its box starting at x.
void draw_tab_arrow(Canvas c, std::int32_t x, bool right) {
    // Seven columns of falling height: the first is 13 pixels tall from row 26, the last a single
    // pixel on row 32. Pointing right they run from x + 3 to x + 9; pointing left, the other way
    // round.
    for (std::int32_t i = 0; i <= 6; ++i) {
        const std::int32_t column = right ? x + 3 + i : x + 9 - i;
        fill_rect(c, column, 32 - (6 - i), 1, 2 * (6 - i) + 1, kTheme.text_secondary);
    }
}

void draw_title_bar(Painter& p, const AppState& state, const GridLayout& g, StatusSource& status) {
    const Canvas c = p.canvas();
    fill_rect(c, 0, 0, c.width, std::min(c.height, 72), kTheme.bar);
    fill_rounded_rect(c, 24, 16, 42, 30, kGrid.logo_radius, kTheme.accent);
    for (std::int32_t i = 0; i < 14; ++i) fill_rect(c, 40, 24 + i, i < 7 ? i : 14 - i, 1, kTheme.text);
    p.text("MIRABEL", 74, 40, kTheme.text, kGrid.title_size);
    p.text("[" + state.settings.region + "]", 172, 38, kTheme.accent, kGrid.region_size);
    p.text("[L1]", g.tab_start - 36, 38, kTheme.text_secondary, kGrid.hint_size);
    // A paired phone asked lately: the remote's mark under the title.
    if (state.phone_connected) p.text("PHONE", 74, 62, kTheme.key_green, kGrid.hint_size);

    const std::string clock = status.clock_text();
    // The clock is drawn at L - 20, which leaves 20 pixels to its right. The battery's places are
    // counted back from L too, so a wider clock moves them all.
    const std::int32_t L = c.width - p.measure(clock, kGrid.clock_size);
    const std::string battery = std::to_string(status.battery_percent()) + "%";
    // The pills end before the [R1] hint, which ends before the battery.
    const std::int32_t tabs_end =
        L - 102 - p.measure(battery, kGrid.hint_size) - 12 - (p.measure("[R1]", kGrid.hint_size) + 2);
    std::vector<std::int32_t> widths;
    for (Category cat = 0; cat < kCategoryCount; ++cat) widths.push_back(p.measure(category_name(cat), kGrid.tab_size));
    // Pills that do not fit are marked by an arrow on their side.
    TabWindow tabs = tab_window(widths, tabs_end - g.tab_start, state.category);
    // The first try gives the pills all the room. If some are hidden, the second gives up 28
    // pixels for two arrows, even when one side turns out to need none.
    if (tabs.first > 0 || tabs.last < widths.size()) {
        tabs = tab_window(widths, tabs_end - g.tab_start - 2 * kTabArrow, state.category);
    }
    std::int32_t x = g.tab_start;
    if (tabs.first > 0) {
        draw_tab_arrow(c, x, false);
        x += kTabArrow;
    }
    for (std::size_t cat = tabs.first; cat < tabs.last; ++cat) {
        const char* label = category_name(static_cast<Category>(cat));
        const std::int32_t w = widths[cat];
        const bool current = cat == state.category;
        fill_rounded_rect(c, x, 18, w + 16, 28, kGrid.tab_radius, current ? kTheme.accent : kGrid.tab_idle);
        if (!current) draw_rect(c, x, 18, w + 16, 28, 1, kGrid.tab_border);
        p.text(label, x + 8, 36, current ? kTheme.text : kTheme.text_secondary, kGrid.tab_size);
        // Must match the step in tab_window: 16 pixels of pill padding and a gap of 6.
        x += w + 22;
    }
    if (tabs.last < widths.size()) {
        draw_tab_arrow(c, x - 2, true);
        x += kTabArrow;
    }
    p.text("[R1]", x + 2, 38, kTheme.text_secondary, kGrid.hint_size);

    p.text(clock, L - 20, 38, kTheme.text, kGrid.clock_size);
    const int percent = status.battery_percent();
    draw_rect(c, L - 96, 26, 24, 13, 1, kTheme.text_secondary);
    fill_rect(c, L - 72, 29, 2, 7, kTheme.text_secondary);
    const Color level = percent > 40 ? kGrid.battery_good : percent > 20 ? kGrid.battery_low : kGrid.battery_empty;
    // One pixel for every five percent, so 55 fills 11 pixels, and at least one so that the
    // level's colour stays visible.
    fill_rect(c, L - 94, 28, std::max(1, percent * 20 / 100), 9, level);
    p.text_in(Rect{0, 0, L - 102, 0}, battery, Align::Right, 37, kTheme.text_secondary, kGrid.hint_size);
}

void draw_play_badge(Canvas c, std::int32_t cx, std::int32_t cy) {
    for (std::int32_t dy = -22; dy <= 22; ++dy) {
        for (std::int32_t dx = -22; dx <= 22; ++dx) {
            const std::int32_t d2 = dx * dx + dy * dy;
            // Squared distances spare a square root: 484 is 22 squared, the edge of the disc, and
            // 400 is 20 squared, so the ring covers the outermost pixels, blended over the disc
            // just drawn.
            if (d2 <= 484) blend_pixel(c, cx + dx, cy + dy, kGrid.play_disc, kGrid.play_disc_alpha);
            if (d2 >= 400 && d2 <= 484) blend_pixel(c, cx + dx, cy + dy, kTheme.text, kGrid.play_ring_alpha);
        }
    }
    for (std::int32_t dy = -12; dy <= 12; ++dy) {
        // A solid triangle pointing right: 13 pixels wide in the middle row, 1 in the top and
        // bottom rows, with its tip at cx + 8.
        for (std::int32_t k = 0; k <= 12 - std::abs(dy); ++k) set_pixel(c, cx - 4 + k, cy + dy, kTheme.text);
    }
}

// Thumbnails scaled to the card's size, so that a frame copies their rows
// instead of sampling every pixel. Keyed by the picture itself (held, so
// that its address is not reused) and the size; at most two pages of cards,
// the least recently drawn replaced first. Drawing is the main thread's.
class ScaledThumbnails {
public:
    // Returns the held copy for the same picture and size, or scales one now. A picture is
    // recognised by its address, not by its pixels, so the same thumbnail loaded into a new image
    // is scaled again.
    std::shared_ptr<const Image> get(const std::shared_ptr<const Image>& image, std::int32_t w, std::int32_t h) {
        // A counter, not a time: each request gets a higher number, so the smallest `used` marks
        // the entry left unused the longest.
        ++clock_;
        for (auto& e : entries_) {
            if (e.source == image && e.w == w && e.h == h) {
                e.used = clock_;
                return e.scaled;
            }
        }
        auto scaled = std::make_shared<const Image>(scale_to_cover(ArgbImageView::of(*image), w, h));
        if (entries_.size() < kMaxEntries) {
            entries_.push_back({image, w, h, scaled, clock_});
        } else {
            *std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
                return a.used < b.used;
            }) = Entry{image, w, h, scaled, clock_};
        }
        return scaled;
    }

private:
    static constexpr std::size_t kMaxEntries = 12;
    struct Entry {
        std::shared_ptr<const Image> source;
        std::int32_t w = 0;
        std::int32_t h = 0;
        std::shared_ptr<const Image> scaled;
        std::uint64_t used = 0;
    };
    std::vector<Entry> entries_;
    std::uint64_t clock_ = 0;
};

// A thin bar along the thumbnail's bottom: how much of the video was
// watched, over a darker track.
void draw_watched_bar(Canvas c, const WatchedPart& part, const GridLayout& g, std::int32_t x, std::int32_t y) {
    const std::int32_t track = g.thumb_w - 2 * kGrid.watched_bar_inset;
    const std::int32_t fill = watched_bar_fill(part, track);
    if (fill <= 0) return;
    const std::int32_t bx = x + kGrid.thumb_inset + kGrid.watched_bar_inset;
    const std::int32_t by = y + kGrid.thumb_inset + g.thumb_h - kGrid.watched_bar_height;
    fill_rect(c, bx, by, track, kGrid.watched_bar_height, kGrid.watched_track);
    fill_rect(c, bx, by, fill, kGrid.watched_bar_height, kTheme.accent);
}

// A download under way: a bar along the thumbnail's top; one on the card:
// a badge in its top left corner.
void draw_download_mark(Painter& p, const DownloadMark& mark, const GridLayout& g, std::int32_t x, std::int32_t y) {
    const Canvas c = p.canvas();
    const std::int32_t tx = x + kGrid.thumb_inset;
    const std::int32_t ty = y + kGrid.thumb_inset;
    // Only a finished download gets the badge; queued, paused and failed ones go on to the bar as
    // well.
    if (mark.done) {
        const char* label = "Downloaded";
        const std::int32_t w = p.measure(label, kGrid.meta_size) + 12;
        fill_rounded_rect(c, tx + 6, ty + 6, w, 20, kGrid.badge_radius, kGrid.download_badge);
        p.text(label, tx + 12, ty + 21, kTheme.text, kGrid.meta_size);
        return;
    }
    const std::int32_t track = g.thumb_w - 2 * kGrid.watched_bar_inset;
    if (track <= 0) return;
    const std::int32_t bx = tx + kGrid.watched_bar_inset;
    fill_rect(c, bx, ty, track, kGrid.watched_bar_height, kGrid.watched_track);
    // Multiplied before dividing, in 64 bits: 425 permille of a 280 pixel track is 119.
    const auto fill = static_cast<std::int32_t>(static_cast<std::int64_t>(track) * mark.permille / 1000);
    fill_rect(c, bx, ty, fill, kGrid.watched_bar_height, kGrid.download_bar);
}

// On the Downloads tab (`download_line`) the card says its download's state
// where the views go.
void draw_card(Painter& p, const SharedState& shared, const VideoItem& v, const WatchedPart* watched,
               const DownloadMark* download, bool download_line, const GridLayout& g, std::int32_t x, std::int32_t y,
               bool selected) {
    const Canvas c = p.canvas();
    if (selected) {
        fill_rounded_rect(c, x, y, g.card_w, g.card_h, kGrid.card_radius, kGrid.card_selected);
    } else {
        fill_rounded_rect(c, x, y, g.card_w, g.card_h, kGrid.card_radius, kGrid.card);
        draw_rect(c, x, y, g.card_w, g.card_h, 1, kGrid.card_border);
    }
    const std::int32_t inset = kGrid.thumb_inset;
    auto image = find_thumbnail(shared, v.thumbnail_url);
    if (image && g.thumb_w >= 1) {
        // One table per drawing thread, kept from frame to frame, so it needs no lock.
        thread_local ScaledThumbnails scaled;
        // Opaque pictures alone are swapped for a scaled copy; the others go to draw_image_rounded
        // at their own size, with the same target box.
        if (image->opaque) image = scaled.get(image, g.thumb_w, g.thumb_h);
        draw_image_rounded(c, ArgbImageView::of(*image), x + inset, y + inset, g.thumb_w, g.thumb_h,
                           kGrid.thumb_radius);
    } else {
        fill_rect(c, x + inset, y + inset, g.thumb_w, g.thumb_h, kGrid.placeholder);
        // A playlist without a picture (an empty one, a saved link) or a
        // channel's card waits for none, nor does a picture whose download
        // failed (offline).
        const bool failed =
            shared.thumbnail_backoff->with([&](const RetryBackoff& b) { return b.failed_last(v.thumbnail_url); });
        if ((v.is_video() || !v.thumbnail_url.empty()) && !failed) {
            p.text("Loading Thumbnail...", x + 100, y + 105, kTheme.text_faint, kGrid.placeholder_size);
        }
    }
    // The centre of the thumbnail: card_w * 9 / 32 is half the height that grid_layout gives it,
    // card_w * 9 / 16.
    if (selected) draw_play_badge(c, x + inset + g.thumb_w / 2, y + inset + (g.card_w * 9) / 32);
    if (v.is_playlist()) {
        // A playlist: a stack of cards behind its thumbnail, and its count
        // after a list mark.
        fill_rect(c, x + inset + 16, y + 1, g.thumb_w - 32, 2, kGrid.stack_far);
        fill_rect(c, x + inset + 8, y + 3, g.thumb_w - 16, 2, kGrid.stack_near);
        // For a playlist the duration field carries the count. The 16 extra pixels hold the list
        // mark: three bars 10 wide at bx + 6, with the count starting at bx + 22.
        const std::int32_t d = p.measure(v.duration, kGrid.meta_size) + 16;
        const std::int32_t bx = x + g.thumb_w - d - 12;
        fill_rounded_rect(c, bx, y + g.thumb_h - 18, d + 12, 20, kGrid.badge_radius, kGrid.duration_badge);
        for (std::int32_t line = 0; line < 3; ++line) {
            fill_rect(c, bx + 6, y + g.thumb_h - 13 + line * 4, 10, 2, kTheme.text);
        }
        p.text(v.duration, bx + 22, y + g.thumb_h - 3, kTheme.text, kGrid.meta_size);
    } else if (!v.duration.empty()) {
        const std::int32_t d = p.measure(v.duration, kGrid.meta_size);
        // A stream on air now: its LIVE mark in the accent colour.
        fill_rounded_rect(c, x + g.thumb_w - d - 12, y + g.thumb_h - 18, d + 12, 20, kGrid.badge_radius,
                          v.duration == kLiveDuration ? kTheme.accent : kGrid.duration_badge);
        p.text(v.duration, x + g.thumb_w - d - 6, y + g.thumb_h - 3, kTheme.text, kGrid.meta_size);
    }
    if (watched) draw_watched_bar(c, *watched, g, x, y);
    if (download) draw_download_mark(p, *download, g, x, y);
    const std::int32_t text_x = x + kGrid.text_inset;
    const std::int32_t text_w = g.card_w - 2 * kGrid.text_inset;
    // Title and views sit in the 75 rows that card_h adds below the thumbnail, at 24 and 63.
    wrap_title(p, v.title, text_x, y + g.thumb_h + 24, text_w, kGrid.card_title_size, kTheme.text);
    const std::string& meta = download_line && download ? download->text : v.views;
    p.text(p.fit(v.author + " • " + meta, text_w, kGrid.meta_size), text_x, y + g.thumb_h + 63, kTheme.text_secondary,
           kGrid.meta_size);
    // Drawn last and partly outside the card, 3 pixels beyond its edges, where the gaps between
    // the cards leave room.
    if (selected) {
        draw_rect(c, x - 3, y - 3, g.card_w + 6, g.card_h + 6, 1, kGrid.selection_glow);
        draw_rect(c, x - 2, y - 2, g.card_w + 4, g.card_h + 4, 3, kTheme.accent);
    }
}

void draw_grid_page(Painter& p, const AppState& state, const SharedState& shared, const GridLayout& g) {
    const std::size_t per_page = static_cast<std::size_t>(kGrid.cards_per_page);
    const std::size_t first = state.page() * per_page;
    // True for an empty list and for a page lying past a list's end. An empty list shows its own
    // text when it has one; otherwise the grid says that it is still loading.
    if (first >= state.videos.size()) {
        if (state.videos.empty() && !state.empty_text.empty()) {
            p.text_in(Rect{0, 0, p.width(), 0}, state.empty_text, Align::Centre, p.height() / 2, kTheme.text_secondary,
                      kGrid.empty_size);
        } else {
            p.text("Loading YouTube videos...", p.width() / 2 - 100, p.height() / 2, kTheme.text_secondary,
                   kGrid.empty_size);
        }
        return;
    }
    // The last page may be short: with six a page, 14 videos and the third page, cards 12 and 13
    // are drawn.
    const std::size_t last = std::min(state.videos.size(), first + per_page);
    const bool downloads_tab = shows_tab(state, kDownloadsCategory);
    for (std::size_t i = first; i < last; ++i) {
        const int k = static_cast<int>(i - first);
        const auto watched = state.watched.find(state.videos[i].id);
        const auto download = state.download_marks.find(state.videos[i].id);
        // A null pointer means no mark. The selection shows on the grid screen alone, so a dialog
        // has no framed card behind it.
        draw_card(p, shared, state.videos[i], watched == state.watched.end() ? nullptr : &watched->second,
                  download == state.download_marks.end() ? nullptr : &download->second, downloads_tab, g, g.card_x(k),
                  g.card_y(k), state.screen == ScreenMode::Grid && i == state.selected);
    }
}

}  // namespace

std::string status_where(const Painter& p, const AppState& state, const std::string& help) {
    const std::int32_t W = p.width();
    std::string where = page_counter(state);
    // A list that is not the category's own says what it is.
    std::string whose;
    // An opened list takes precedence over a search, and the last one opened is the one named.
    if (!state.opened.empty()) {
        const std::string& name = state.opened.back().name;
        switch (state.opened.back().kind) {
            case OpenedList::Kind::Channel: whose = name; break;
            case OpenedList::Kind::Related: whose = "Related: " + name; break;
            case OpenedList::Kind::Playlist: whose = "Playlist: " + name; break;
            case OpenedList::Kind::Playlists: whose = "Playlists: " + name; break;
            case OpenedList::Kind::Queue: whose = name; break;
            case OpenedList::Kind::Saved: whose = "Playlist: " + name; break;
        }
    } else if (!state.search_query.empty()) {
        whose = "Search: " + state.search_query;
        if (const std::string filters = filter_summary(state.results_filter); !filters.empty())
            whose += " (" + filters + ")";
    }
    if (whose.empty()) return where;
    // What the list is gives way to the help line (a long query ends in
    // "...").
    const std::string after = "  •  " + where;
    const std::int32_t help_w = help.empty() ? 0 : p.measure(help, kGrid.status_size) + 24;
    // The name gets a third of the width at most, less if the help line and the counter need it;
    // 48 is a margin of 24 on both sides. At a width of 1280, with help taking 724 and the counter
    // 200, 308 pixels remain, fewer than the 426 of a third.
    const std::int32_t room = std::min(W / 3, W - 48 - help_w - p.measure(after, kGrid.status_size));
    // With no room left the subtraction turns negative, so the fitting is given at least 1.
    return p.fit(whose, std::max(room, 1), kGrid.status_size) + after;
}

void draw_status_bar(Painter& p, const AppState& state) {
    const Canvas c = p.canvas();
    const std::int32_t W = c.width, H = c.height;
    // The bar is 45 rows high; on a canvas shorter than that it starts at row 0.
    fill_rect(c, 0, std::max(H - 45, 0), W, H - std::max(H - 45, 0), kTheme.bar);
    // A dialog or menu over the grid says its own keys.
    const std::string help = state.screen == ScreenMode::Grid ? grid_help(state) : "";
    const std::string where = status_where(p, state, help);
    // Comes before the early return below, so a toast still shows while the banner replaces the
    // bar.
    if (state.toast.visible()) draw_toast(p, state.toast.text, grid_toast_bottom(state, W, H));
    // The background banner takes the bar's place over the grid.
    if (state.screen == ScreenMode::Grid && state.mini_player.active) return;
    p.text(where, 24, H - 17, kTheme.text_secondary, kGrid.status_size);
    if (help.empty()) return;
    p.text_in(Rect{0, 0, W - 24, 0}, help, Align::Right, H - 17, kTheme.text, kGrid.status_size);
}

std::int32_t grid_toast_bottom(const AppState& state, std::int32_t, std::int32_t H) {
    // Over a dialog the toast sits below its box, in the status bar, clear
    // of the footer's keys; over the grid above the background banner.
    if (state.screen != ScreenMode::Grid) return H - 4;
    // The higher of the two places: the usual one, or 6 pixels above the banner.
    if (state.mini_player.active) return std::min(toast_bottom(H), banner_top(H) - 6);
    return toast_bottom(H);
}

std::string page_counter(const AppState& state) {
    const std::size_t m = state.videos.size();
    const std::size_t per_page = static_cast<std::size_t>(kGrid.cards_per_page);
    // Rounds up, and an empty list still has one page: with six a page, 14 videos make 3 and none
    // make 1.
    const std::size_t n = std::max<std::size_t>(1, (m + per_page - 1) / per_page);
    // A channel or a playlist with pages still to come counts what has
    // loaded so far.
    const bool more = !state.opened.empty() && !state.opened.back().token.empty();
    // The Playlists tab counts lists, not videos.
    const char* what = shows_tab(state, kPlaylistsCategory) ? " lists)" : " videos)";
    return "Page " + std::to_string(state.page() + 1) + "/" + std::to_string(n) + (more ? "+" : "") + " (" +
           std::to_string(m) + what;
}

std::string grid_help(const AppState& state) {
    // The order of these tests matters: an active mini player outranks an opened list, that a
    // search, and a search the category, which may still be set underneath.
    if (state.mini_player.active) {
        return "[A] Play   [B] Stop/Exit   [Y] Pause/Play   [X] Fullscreen   [L2/R2] Track   [MENU] Exit";
    }
    if (!state.opened.empty()) return "[A] Play   [B] Back   [START] Menu   [X] Search   [L1/R1] Cat";
    if (!state.search_query.empty()) {
        if (state.videos.empty()) return "[Y] Edit search   [B] Back   [X] Search   [L1/R1] Cat";
        return "[A] Play   [START] Menu   [Y] Fav   [B] Back   [X] Search   [SELECT] Settings   [L1/R1] Cat";
    }
    if (state.category == kDownloadsCategory) {
        return "[A] Play   [START] Delete/Retry   [Y] Fav   [B/MENU] Exit   [X] Search   [L1/R1] Cat";
    }
    if (state.category == kHistoryCategory) {
        return "[A] Play   [START] Menu   [Y] Remove   [B/MENU] Exit   [X] Search   [L1/R1] Cat";
    }
    if (shows_tab(state, kPlaylistsCategory)) {
        return "[A] Open   [START] Menu   [B/MENU] Exit   [X] Search   [SELECT] Settings   [L1/R1] Cat";
    }
    return "[A] Play   [START] Menu   [Y] Fav   [B/MENU] Exit   [X] Search   [SELECT] Settings   [L1/R1] Cat";
}

// Chooses the run of pills to show, from first up to but not including last, with the current one
// inside it; no labels give an empty run. Take five labels 40 wide, a room of 190 and current 3:
// pills 0 to 3 need 242, so first becomes 1; pills 1 to 3 need 180 and fit, and adding pill 4
// would need 242 again. The result is first 1, last 4.
TabWindow tab_window(const std::vector<std::int32_t>& widths, std::int32_t room, std::size_t current) {
    // A pill is its label plus 16 pixels; 6 more separate it from the next.
    const auto span = [&](std::size_t from, std::size_t to) {
        std::int32_t total = 0;
        for (std::size_t i = from; i < to; ++i) total += widths[i] + 22;
        return total - 6;
    };
    TabWindow w{0, 0};
    current = std::min(current, widths.empty() ? 0 : widths.size() - 1);
    while (w.first < current && span(w.first, current + 1) > room) ++w.first;
    // Pills up to the current one are taken whatever the room, so one too wide for it is still
    // shown; those after it must fit.
    w.last = w.first;
    while (w.last < widths.size() && (w.last <= current || span(w.first, w.last + 1) <= room)) ++w.last;
    return w;
}

std::int32_t watched_bar_fill(const WatchedPart& part, std::int32_t track) {
    if (part.position == 0 || part.total == 0 || track <= 0) return 0;
    if (part.position >= part.total) return track;
    // 90 of 600 on a 280 pixel track gives 42. Just after the start, 1 of 7200 would round to 0,
    // so one pixel is kept to show that the video was begun.
    const auto fill = static_cast<std::int64_t>(track) * part.position / part.total;
    return static_cast<std::int32_t>(std::max<std::int64_t>(fill, 1));
}

std::optional<int> parse_battery_capacity(const std::string& text) {
    // Trimmed because the text may end in a newline; the limit keeps the number within an int for
    // the cast below.
    const auto p = parse_unsigned(trim_space(text), INT32_MAX);
    if (!p) return std::nullopt;
    return static_cast<int>(*p);
}

StatusSource& device_status() {
    static DeviceStatus status;
    return status;
}

GridLayout grid_layout(std::int32_t W, std::int32_t H) {
    GridLayout g{};
    g.narrow = W < 1025;
    g.short_screen = H < 721;
    g.tab_start = g.narrow ? 230 : 260;
    // The 84 or 140 taken off are the two outer margins and the two gaps between three columns. At
    // 1280 wide, 1140 is left and a card is 380; the third ends at 44 + 2 * 406 + 380 = 1236,
    // leaving 44 on the right as on the left.
    const std::int32_t usable = W - (g.narrow ? 84 : 140);
    g.card_w = usable / 3;
    g.thumb_w = g.card_w - 12;
    g.thumb_h = (g.card_w * 9) / 16;
    g.card_h = g.thumb_h + 75;
    g.left = g.narrow ? 24 : 44;
    g.column_step = g.card_w + (g.narrow ? 18 : 26);
    // The selection's frame (3 pixels round the card) stays between the
    // title bar and the status bar.
    g.top = g.short_screen ? 78 : 96;
    // At 1280 by 720 a card is 288 high, so rows step by 300 from 78: the second ends at 666, or
    // 669 with the selection's frame, above the status bar's first row, 675.
    g.row_step = g.card_h + (g.short_screen ? 12 : 22);
    return g;
}

void draw_grid_backdrop(Painter& p, const AppState& state, const SharedState& shared, StatusSource& status) {
    const Canvas c = p.canvas();
    const GridLayout g = grid_layout(c.width, c.height);
    // The title bar and the status bar paint their rows whole, so only the
    // rows between them need the background first.
    const std::int32_t top = std::min(c.height, 72);
    // Not above top, so that on a very low canvas the fill gets a height of 0 and not a negative
    // one.
    const std::int32_t bottom = std::max(c.height - 45, top);
    fill_rect(c, 0, top, c.width, bottom - top, kTheme.background);
    draw_title_bar(p, state, g, status);
    draw_grid_page(p, state, shared, g);
}

}  // namespace mirabel
