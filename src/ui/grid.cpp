#include "ui/grid.hpp"
#include "base/text.hpp"

#include <cstdio>
#include <ctime>

#include "base/file_io.hpp"
#include "base/utf8.hpp"
#include "ui/search_screen.hpp"
#include "ui/settings_screen.hpp"
#include "ui/text_fit.hpp"
#include "graphics/theme.hpp"
#include "youtube/categories.hpp"
#include "youtube/thumbnail_fetch.hpp"

namespace mirabel {

namespace {

constexpr Color kPillIdle = 0xFF222222;
constexpr Color kPillBorder = 0xFF3A3A3A;
constexpr Color kCard = 0xFF212121;
constexpr Color kCardSelected = 0xFF2E2E2E;
constexpr Color kCardBorder = 0xFF2D2D2D;
constexpr Color kPlaceholder = 0xFF141414;
constexpr int kDefaultBattery = 94;
constexpr const char* kBatteryFiles[] = {
    "/sys/class/power_supply/axp2202-battery/capacity",
    "/sys/class/power_supply/axp2101-battery/capacity",
    "/sys/class/power_supply/battery/capacity",
};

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
            if (auto text = read_file(path)) {
                if (auto p = parse_battery_capacity(*text)) return *p;
            }
        }
        return kDefaultBattery;
    }
};

void draw_title_bar(TextRenderer& text, const AppState& state, const GridLayout& g, StatusSource& status) {
    const Canvas c = text.canvas();
    fill_rect(c, 0, 0, c.width, std::min(c.height, 72), theme::kBar);
    fill_rounded_rect(c, 24, 16, 42, 30, 8, theme::kAccent);
    for (std::int32_t i = 0; i < 14; ++i) fill_rect(c, 40, 24 + i, i < 7 ? i : 14 - i, 1, theme::kWhite);
    text.draw_text("MIRABEL", 74, 40, theme::kWhite, 20);
    text.draw_text("[" + state.region + "]", 172, 38, theme::kAccent, 13);
    text.draw_text("[L1]", g.tab_start - 36, 38, theme::kSecondaryText, 12);
    std::int32_t x = g.tab_start;
    for (Category cat = 0; cat < kCategoryCount; ++cat) {
        const char* label = category_name(cat);
        const std::int32_t w = text.measure_text(label, 13);
        const bool current = cat == state.category;
        fill_rounded_rect(c, x, 18, w + 16, 28, 14, current ? theme::kAccent : kPillIdle);
        if (!current) draw_rect(c, x, 18, w + 16, 28, 1, kPillBorder);
        text.draw_text(label, x + 8, 36, current ? theme::kWhite : theme::kSecondaryText, 13);
        x += w + 22;
    }
    text.draw_text("[R1]", x + 2, 38, theme::kSecondaryText, 12);

    const std::string clock = status.clock_text();
    const std::int32_t L = c.width - text.measure_text(clock, 15);
    text.draw_text(clock, L - 20, 38, theme::kWhite, 15);
    const int p = status.battery_percent();
    draw_rect(c, L - 96, 26, 24, 13, 1, theme::kSecondaryText);
    fill_rect(c, L - 72, 29, 2, 7, theme::kSecondaryText);
    const Color level = p > 40 ? 0xFF4CAF50 : p > 20 ? 0xFFFF9800 : 0xFFFF0033;
    fill_rect(c, L - 94, 28, std::max(1, p * 20 / 100), 9, level);
    const std::string percent = std::to_string(p) + "%";
    text.draw_text(percent, L - text.measure_text(percent, 12) - 102, 37, theme::kSecondaryText, 12);
}

void draw_play_badge(Canvas c, std::int32_t cx, std::int32_t cy) {
    for (std::int32_t dy = -22; dy <= 22; ++dy) {
        for (std::int32_t dx = -22; dx <= 22; ++dx) {
            const std::int32_t d2 = dx * dx + dy * dy;
            if (d2 <= 484) blend_pixel(c, cx + dx, cy + dy, 0xFF000000, 190);
            if (d2 >= 400 && d2 <= 484) blend_pixel(c, cx + dx, cy + dy, 0xFFFFFFFF, 220);
        }
    }
    for (std::int32_t dy = -12; dy <= 12; ++dy) {
        for (std::int32_t k = 0; k <= 12 - std::abs(dy); ++k) set_pixel(c, cx - 4 + k, cy + dy, theme::kWhite);
    }
}

void draw_card(TextRenderer& text, const SharedState& shared, const VideoItem& v, const GridLayout& g,
               std::int32_t x, std::int32_t y, bool selected) {
    const Canvas c = text.canvas();
    if (selected) {
        fill_rounded_rect(c, x, y, g.card_w, g.card_h, 12, kCardSelected);
    } else {
        fill_rounded_rect(c, x, y, g.card_w, g.card_h, 12, kCard);
        draw_rect(c, x, y, g.card_w, g.card_h, 1, kCardBorder);
    }
    const auto image = request_thumbnail(shared, v.thumbnail_url);
    if (image && g.thumb_w >= 1) {
        draw_image_rounded(c, ArgbImageView::of(*image), x + 6, y + 6, g.thumb_w, g.thumb_h, 8);
    } else {
        fill_rect(c, x + 6, y + 6, g.thumb_w, g.thumb_h, kPlaceholder);
        text.draw_text("Loading Thumbnail...", x + 100, y + 105, theme::kFaintText, 16);
    }
    if (selected) draw_play_badge(c, x + 6 + g.thumb_w / 2, y + 6 + (g.card_w * 9) / 32);
    if (!v.duration.empty()) {
        const std::int32_t d = text.measure_text(v.duration, 13);
        fill_rounded_rect(c, x + g.thumb_w - d - 12, y + g.thumb_h - 18, d + 12, 20, 4, 0xD0000000);
        text.draw_text(v.duration, x + g.thumb_w - d - 6, y + g.thumb_h - 3, theme::kWhite, 13);
    }
    wrap_title(text, v.title, x + 12, y + g.thumb_h + 24, g.card_w - 24, 16, theme::kWhite);
    const std::string meta = fit_with_ellipsis(text, v.author + " • " + v.views, g.card_w - 24, 13);
    text.draw_text(meta, x + 12, y + g.thumb_h + 63, theme::kSecondaryText, 13);
    if (selected) {
        draw_rect(c, x - 3, y - 3, g.card_w + 6, g.card_h + 6, 1, 0x66FF0033);
        draw_rect(c, x - 2, y - 2, g.card_w + 4, g.card_h + 4, 3, theme::kAccent);
    }
}

void draw_grid_page(TextRenderer& text, const AppState& state, const SharedState& shared, const GridLayout& g) {
    const Canvas c = text.canvas();
    const std::size_t first = state.page * 6;
    if (first >= state.videos.size()) {
        text.draw_text("Loading YouTube videos...", c.width / 2 - 100, c.height / 2, theme::kSecondaryText, 20);
        return;
    }
    const std::size_t last = std::min(state.videos.size(), first + 6);
    for (std::size_t i = first; i < last; ++i) {
        const int k = static_cast<int>(i - first);
        draw_card(text, shared, state.videos[i], g, g.card_x(k), g.card_y(k),
                  state.screen == ScreenMode::Grid && i == state.selected);
    }
}

void draw_banner(TextRenderer& text, const AppState& state, Clock::time_point now) {
    const Canvas c = text.canvas();
    const std::int32_t W = c.width, H = c.height;
    const MiniPlayerState& m = state.mini_player;
    fill_rounded_rect(c, 16, H - 99, W - 32, 50, 10, 0xFF1C1C1C);
    draw_rect(c, 16, H - 99, W - 32, 50, 1, theme::kAccent);
    if (m.paused()) {
        fill_rounded_rect(c, 26, H - 90, 32, 32, 6, 0xFF444444);
        text.draw_text("||", 35, H - 69, 0xFFFFCC00, 13);
    } else {
        fill_rounded_rect(c, 26, H - 90, 32, 32, 6, theme::kAccent);
        text.draw_text(">", 37, H - 69, theme::kWhite, 14);
    }
    text.draw_text("BACKGROUND AUDIO", 68, H - 79, 0xFFFF5252, 10);
    // Shortened as fit_with_ellipsis does, measured at 15, but a fitting
    // part of three bytes or less is drawn without the ellipsis.
    std::string title = m.title;
    bool removed = false;
    while (!title.empty() && text.measure_text(title, 15) > W - 452) {
        utf8_pop_back(title);
        removed = true;
    }
    if (removed) {
        for (int i = 0; i < 3 && !title.empty(); ++i) utf8_pop_back(title);
        if (title.size() > 3) title += "...";
    }
    text.draw_text(title, 68, H - 61, theme::kWhite, 14);
    const std::uint32_t e = elapsed_seconds(m, now);
    std::string time = minutes_seconds(e);
    if (m.total_secs > 0) time += " / " + minutes_seconds(m.total_secs);
    text.draw_text(time, W - 336, H - 69, 0xFFE0E0E0, 13);
    std::int32_t a = W - 336 + text.measure_text(time, 13);
    const std::int32_t chip_y = H - 85;
    fill_rounded_rect(c, a + 20, chip_y, 22, 22, 4, kCardSelected);
    text.draw_text("Y", a + 26, H - 69, 0xFFFFD700, 12);
    const char* play = m.paused() ? "Play" : "Pause";
    text.draw_text(play, a + 46, H - 69, theme::kSecondaryText, 12);
    a += text.measure_text(play, 12);
    fill_rounded_rect(c, a + 60, chip_y, 22, 22, 4, kCardSelected);
    text.draw_text("X", a + 66, H - 69, 0xFF00E5FF, 12);
    text.draw_text("Full", a + 86, H - 69, theme::kSecondaryText, 12);
    a += text.measure_text("Full", 12) + 60;
    fill_rounded_rect(c, a + 40, chip_y, 36, 22, 4, kCardSelected);
    text.draw_text("SEL", a + 44, H - 70, 0xFFFF5252, 10);
    text.draw_text("Stop", a + 80, H - 69, theme::kSecondaryText, 12);
}

void draw_status_bar(TextRenderer& text, const AppState& state) {
    const Canvas c = text.canvas();
    const std::int32_t W = c.width, H = c.height;
    fill_rect(c, 0, std::max(H - 45, 0), W, H - std::max(H - 45, 0), theme::kBar);
    const std::size_t m = state.videos.size();
    const std::size_t n = std::max<std::size_t>(1, (m + 5) / 6);
    text.draw_text("Page " + std::to_string(state.page + 1) + "/" + std::to_string(n) + " (" + std::to_string(m) +
                       " videos)",
                   24, H - 17, theme::kSecondaryText, 14);
    if (state.toast.visible()) {
        const std::int32_t w = text.measure_text(state.toast.text, 14) + 24;
        const std::int32_t x = (W - w) / 2;
        fill_rounded_rect(c, x, H - 93, w, 34, 10, 0xE0222222);
        draw_rect(c, x, H - 93, w, 34, 1, theme::kAccent);
        text.draw_text(state.toast.text, x + 12, H - 71, theme::kWhite, 14);
    }
    const char* help = state.mini_player.active
                           ? "[A] Play   [B] Stop/Exit   [Y] Pause/Play   [X] Fullscreen   [MENU] Exit"
                           : "[A] Play   [B/MENU] Exit   [X] Search   [Y] Fav   [SELECT] Region   [L1/R1] Cat";
    text.draw_text(help, W - text.measure_text(help, 14) - 24, H - 17, theme::kWhite, 14);
}

}  // namespace

std::optional<int> parse_battery_capacity(const std::string& text) {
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
    const std::int32_t usable = W - (g.narrow ? 84 : 140);
    g.card_w = usable / 3;
    g.thumb_w = g.card_w - 12;
    g.thumb_h = (g.card_w * 9) / 16;
    g.card_h = g.thumb_h + 75;
    g.left = g.narrow ? 24 : 44;
    g.column_step = g.card_w + (g.narrow ? 18 : 26);
    g.top = g.short_screen ? 86 : 96;
    g.row_step = g.card_h + (g.short_screen ? 16 : 22);
    return g;
}

DialogBox centred_dialog(std::int32_t W, std::int32_t H, std::int32_t max_w, std::int32_t max_h, std::int32_t margin_w,
                         std::int32_t margin_h) {
    const std::int32_t w = std::min(W - margin_w, max_w);
    const std::int32_t h = std::min(H - margin_h, max_h);
    return {(W - w) / 2, (H - h) / 2, w, h};
}

void draw_dialog_frame(Canvas c, const DialogBox& box) {
    dim_screen(c);
    fill_rounded_rect(c, box.x, box.y, box.w, box.h, 16, 0xFF1C1C1C);
    draw_rect(c, box.x, box.y, box.w, box.h, 2, theme::kAccent);
}

void dim_screen(Canvas c) {
    const std::size_t n = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height);
    for (std::size_t i = 0; i < n; ++i) c.pixels[i] = ((c.pixels[i] >> 2) & 0x3F3F3F) | 0xFF000000u;
}

void draw_screen(TextRenderer& text, const AppState& state, const SharedState& shared, StatusSource& status,
                 Clock::time_point now) {
    const Canvas c = text.canvas();
    const GridLayout g = grid_layout(c.width, c.height);
    // The title bar and the status bar paint their rows whole, so only the
    // rows between them need the background first.
    const std::int32_t top = std::min(c.height, 72);
    const std::int32_t bottom = std::max(c.height - 45, top);
    fill_rect(c, 0, top, c.width, bottom - top, theme::kBackground);
    draw_title_bar(text, state, g, status);
    draw_grid_page(text, state, shared, g);
    switch (state.screen) {
        case ScreenMode::Settings: draw_settings_dialog(text, state); break;
        case ScreenMode::Search: draw_search_dialog(text, state, shared); break;
        case ScreenMode::Grid:
            if (state.mini_player.active) draw_banner(text, state, now);
            break;
    }
    draw_status_bar(text, state);
}

}  // namespace mirabel
