// The interface's style table: every colour (0xAARRGGBB), corner radius,
// inset and font size (pixels per em) the screens draw with, named once.
// The screens' positions follow from the screen size (ui/grid.hpp's
// GridLayout and the dialogs' boxes); what they are painted with is here.
#pragma once

#include <cstdint>

#include "graphics/canvas.hpp"

namespace mirabel {

struct Theme {
    // Shared by every screen.
    Color background = 0xFF0F0F0F;      // behind the grid, the splash and the player
    Color bar = 0xFF181818;             // the title and status bars
    Color accent = 0xFFFF0033;          // the accent of the whole interface
    Color text = 0xFFFFFFFF;            // primary text and white marks
    Color text_secondary = 0xFFAAAAAA;  // labels, hints, meta lines
    Color text_faint = 0xFF444444;      // placeholders and blanks
    Color text_light = 0xFFE0E0E0;      // times and control labels
    Color text_pale = 0xFFCCCCCC;       // idle topic labels, the volume label
    Color panel = 0xFF1C1C1C;           // dialog boxes, the banner, the player's top bar
    Color chip = 0xFF2E2E2E;            // the banner's key chips, the player's progress track
    Color key_green = 0xFF00E676;       // A, the updater's marks, the region chip
    Color key_cyan = 0xFF00E5FF;        // X and the seek keys
    Color key_gold = 0xFFFFD700;        // Y and the shoulder keys
    Color key_red = 0xFFFF5252;         // B, SELECT and the banner's caption
    Color key_yellow = 0xFFFFCC00;      // the paused mark and the topics' caption

    // The video grid (ui/grid.cpp).
    struct Grid {
        int cards_per_page = 6;
        int columns = 3;
        Color tab_idle = 0xFF222222;  // a category pill that is not current
        Color tab_border = 0xFF3A3A3A;
        Color card = 0xFF212121;
        Color card_selected = 0xFF2E2E2E;
        Color card_border = 0xFF2D2D2D;     // around cards that are not selected
        Color placeholder = 0xFF141414;     // a thumbnail not loaded yet
        Color duration_badge = 0xD0000000;  // stored with its alpha, not blended
        Color selection_glow = 0x66FF0033;  // the thin outer ring of the selection
        Color play_disc = 0xFF000000;       // the play badge's disc, blended at play_disc_alpha
        std::uint8_t play_disc_alpha = 190;
        std::uint8_t play_ring_alpha = 220;  // its white ring
        Color battery_good = 0xFF4CAF50;     // above 40 %
        Color battery_low = 0xFFFF9800;      // above 20 %
        Color battery_empty = 0xFFFF0033;
        Color toast = 0xE0222222;
        Color watched_track = 0xFF5A5A5A;  // the bar along a watched thumbnail's bottom
        std::int32_t watched_bar_height = 4;
        std::int32_t watched_bar_inset = 4;  // clear of the thumbnail's rounded corners
        Color download_bar = 0xFF3EA6FF;     // a download's progress, along the thumbnail's top
        Color download_badge = 0xFF2E7D32;   // "Downloaded", the thumbnail's top left
        std::int32_t logo_radius = 8;
        std::int32_t tab_radius = 14;
        std::int32_t card_radius = 12;
        std::int32_t thumb_radius = 8;
        std::int32_t thumb_inset = 6;   // from the card's corner to its thumbnail
        Color stack_near = 0xFF7A7A7A;  // a playlist card's stack: the card just behind the thumbnail
        Color stack_far = 0xFF4A4A4A;   // and the one behind that
        std::int32_t text_inset = 12;   // from the card's left edge to its texts
        std::int32_t badge_radius = 4;
        std::int32_t toast_radius = 10;
        float title_size = 20;  // "MIRABEL"
        float region_size = 13;
        float tab_size = 13;
        float hint_size = 12;  // [L1] [R1] and the battery percentage
        float clock_size = 15;
        float card_title_size = 16;
        float meta_size = 13;  // author and views, the duration badge
        float placeholder_size = 16;
        float empty_size = 20;   // "Loading YouTube videos..."
        float status_size = 14;  // page counter, toast, help line
    } grid;

    // The background-audio banner above the status bar.
    struct Banner {
        Color paused_chip = 0xFF444444;
        std::int32_t radius = 10;
        std::int32_t chip_radius = 6;
        std::int32_t key_radius = 4;
        float caption_size = 10;     // "BACKGROUND AUDIO", SEL
        float title_size = 15;       // the title is fitted at this size...
        float title_draw_size = 14;  // ...and drawn at this one
        float time_size = 13;
        float key_size = 12;
    } banner;

    // The search and settings dialogs.
    struct Dialog {
        Color field = 0xFF2A2A2A;       // the search field and idle topics
        Color key = 0xFF2B2B2B;         // an idle keyboard key
        Color row_idle = 0xFF202020;    // a region row
        Color row_active = 0xFF262626;  // the region in use
        Color row_lit = 0xFF363636;     // the row under the cursor
        Color row_active_border = 0xFF4A4A4A;
        Color update_row = 0xFF1A2624;
        Color update_row_lit = 0xFF1B3A33;
        Color update_border = 0xFF00B0FF;
        Color update_panel = 0xF0101010;
        std::int32_t radius = 16;
        std::int32_t border = 2;
        std::int32_t field_radius = 8;
        std::int32_t topic_radius = 6;
        std::int32_t key_radius = 8;
        std::int32_t row_radius = 8;
        std::int32_t panel_radius = 14;
        float title_size = 20;
        float subtitle_size = 13;
        float field_size = 16;
        float caption_size = 12;  // the topics' caption and labels
        float key_size = 14;
        float row_size = 14;
        float panel_title_size = 18;
        float panel_action_size = 15;
        float footer_size = 13;
    } dialog;

    // The player's on-screen display (player/osd.cpp).
    struct Osd {
        Color panel_border = 0xFF3A3A3A;
        Color chip = 0xFF2A2A2A;
        Color message_box = 0xF0141414;
        Color message_border = 0xFF444444;
        Color control_bar = 0xDC141414;
        Color control_border = 0xFF383838;
        Color volume_chip = 0xFF352510;
        Color volume_label = 0xFFFFAB00;
        std::int32_t panel_radius = 14;
        std::int32_t logo_radius = 8;
        std::int32_t message_radius = 12;
        std::int32_t bar_radius = 12;
        std::int32_t track_radius = 2;
        std::int32_t chip_radius = 5;
        std::int32_t chip_height = 20;
        float logo_size = 13;
        float title_size = 18;
        float subtitle_size = 13;
        float message_size = 15;
        float key_size = 12;
        float shoulder_size = 11;  // R1, L1 and VOL
        float menu_size = 10;
        float label_size = 13;
        float volume_size = 12;
    } osd;

    // The start-up picture (ui/splash.cpp).
    struct Splash {
        Color track = 0xFF262626;
        Color message = 0xFF888888;
        std::int32_t logo_radius = 16;
        std::int32_t bar_width = 320;
        std::int32_t bar_radius = 4;
        float title_size = 32;
        float tagline_size = 14;
        float message_size = 14;
    } splash;
};

inline constexpr Theme kTheme{};

}  // namespace mirabel
