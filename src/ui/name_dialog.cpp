/*
 * Lets a playlist's name be typed and then creates or renames the playlist with it. Opening fills
 * a fresh NamingState in AppState; the buttons edit its text and key position, and drawing reads
 * them. Saving loads the playlists again, applies the change to that local copy and writes it
 * back, so a refused change leaves the saved playlists as they were.
 */
#include "ui/name_dialog.hpp"

#include "base/log.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "graphics/theme.hpp"
#include "storage/user_playlists.hpp"
#include "ui/dialog.hpp"
#include "ui/playlists_tab.hpp"
#include "ui/search_screen.hpp"
#include "ui/texts.hpp"

namespace mirabel {

namespace {

constexpr std::uint32_t kNameToastFrames = 120;

void open_naming(AppState& state, NamingState naming) {
    naming.row = 1;  // the letters' first row
    naming.col = 0;
    state.naming = std::move(naming);
    state.screen = ScreenMode::Naming;
}

// What a name the rules refused says.
std::string refusal(PlaylistChange change, const std::string& name, Language language) {
    switch (change) {
        case PlaylistChange::NameTaken: return "A playlist named " + name + " exists";
        case PlaylistChange::TooMany: return "Playlists are full (" + std::to_string(kMaxPlaylists) + ")";
        case PlaylistChange::BadName:
            // save_name trims the text first, so a name of nothing but spaces arrives here as an
            // empty one.
            return name.empty() ? texts::kPlaylistNeedsName.in(language)
                                : "Names are at most " + std::to_string(kMaxPlaylistName) + " bytes long";
        default: return "The playlist has changed";
    }
}

void save_name(ScreenContext& ctx) {
    AppState& s = ctx.state;
    NamingState& n = s.naming;
    const std::string name = trim_unicode_space(n.text);
    PlaylistsLoad load = ctx.services.records.playlists();
    // Stays NotFound when a rename's place is past the end or now holds a playlist of another
    // name. That keeps a rename from hitting a different playlist after the saved ones have
    // changed.
    PlaylistChange change = PlaylistChange::NotFound;
    std::size_t place = n.place;
    if (n.purpose == NamingState::Purpose::NewPlaylist) {
        change = create_playlist(load.playlists, name);
        // The new playlist is looked for at the end of the list. After a refusal this place means
        // nothing, which is why adding the video waits for Done. If adding is refused, the created
        // playlist is dropped with the local copy, as nothing has been saved yet.
        place = load.playlists.size() - 1;
        if (change == PlaylistChange::Done) change = add_to_playlist(load.playlists, place, n.video);
    } else if (place < load.playlists.size() && load.playlists[place].name == n.old_name) {
        change = rename_playlist(load.playlists, place, name);
    }
    if (change != PlaylistChange::Done) {
        const std::string said = refusal(change, name, s.settings.language);
        // A refused name (an empty one too) can be mended; a full list of
        // playlists cannot.
        if (change == PlaylistChange::TooMany || change == PlaylistChange::NotFound) s.screen = ScreenMode::Grid;
        s.toast.set(said, kNameToastFrames);
        return;
    }
    // Set before the save, so the dialog closes even when the save fails and its reason is shown
    // over the grid.
    s.screen = ScreenMode::Grid;
    if (const Status saved = ctx.services.records.save_playlists(load.playlists); !saved) {
        s.toast.set(save_failure_text(saved), kNameToastFrames);
        return;
    }
    // Read back from the list, so the toast and the log give the name as it is stored.
    const std::string shown = load.playlists[place].name;
    if (n.purpose == NamingState::Purpose::NewPlaylist) {
        log_line("[Main] New playlist '" + shown + "' with '" + n.video.title + "'");
        s.toast.set("Saved to " + shown, kNameToastFrames);
        return;
    }
    log_line("[Main] Renamed the playlist '" + n.old_name + "' to '" + shown + "'");
    // Rebuilt after the save, since the tab reads the records again; the toast comes last so that
    // it is said over the new cards.
    if (shows_tab(s, kPlaylistsCategory)) show_playlists_tab(ctx, true);
    s.toast.set("Renamed to " + shown, kNameToastFrames);
}

void type(NamingState& n, const std::string& typed) {
    // The limit counts bytes, not characters. A key's text goes in whole or not at all, so a
    // two-byte letter with one byte left is ignored rather than cut in half.
    if (n.text.size() + typed.size() <= kMaxPlaylistName) n.text += typed;
}

}  // namespace

void open_new_playlist_dialog(AppState& state, const VideoItem& video) {
    NamingState n;
    n.purpose = NamingState::Purpose::NewPlaylist;
    n.video = video;
    open_naming(state, std::move(n));
}

void open_rename_dialog(AppState& state, std::size_t place, const std::string& name) {
    NamingState n;
    n.purpose = NamingState::Purpose::Rename;
    n.place = place;
    // Together with the place, this tells at save time whether the playlist is still the one the
    // dialog was opened for. The text starts out equal to it but is edited.
    n.old_name = name;
    n.text = name;
    open_naming(state, std::move(n));
}

void handle_naming_button(ScreenContext& ctx, Button b) {
    NamingState& n = ctx.state.naming;
    switch (b) {
        case Button::Up:
            if (n.row > 0) n.row -= 1;
            break;
        case Button::Down:
            if (n.row < 4) {
                n.row += 1;
                // The last row is shorter, so coming from column 7 lands on 2 while column 1 stays
                // 1. Steps between the other rows leave the column as it is.
                if (n.row == 4 && n.col >= 3) n.col = 2;  // [SAVE]
            }
            break;
        case Button::Left:
            if (n.col > 0) n.col -= 1;
            break;
        case Button::Right:
            if (n.col + 1 < keyboard_row_length(n.row)) n.col += 1;
            break;
        case Button::A: {
            // `typed` holds either a command word or the text to add. The keyboard is shared with
            // the search dialog, so its confirming key comes as "SEARCH" although it is labelled
            // [SAVE] here.
            const KeyboardKey key = keyboard_key(n.row, n.col, n.shift);
            if (key.typed == "BACKSPACE") {
                utf8_pop_back(n.text);
            } else if (key.typed == "SEARCH") {
                save_name(ctx);
            } else if (key.typed == "SHIFT") {
                n.shift = !n.shift;
            } else {
                type(n, key.typed);
            }
            break;
        }
        case Button::X: utf8_pop_back(n.text); break;
        case Button::Y: type(n, " "); break;
        case Button::Start: save_name(ctx); break;
        case Button::B:
        case Button::Menu: ctx.state.screen = ScreenMode::Grid; break;
        default: break;
    }
}

void draw_naming_dialog(Painter& p, const AppState& state) {
    const Canvas c = p.canvas();
    const Theme::Dialog& t = kTheme.dialog;
    const NamingState& n = state.naming;
    const DialogBox d = search_dialog_box(c.width, c.height);
    draw_dialog_frame(c, d);
    const bool renaming = n.purpose == NamingState::Purpose::Rename;
    p.text(renaming ? "RENAME PLAYLIST" : "NEW PLAYLIST", d.x + 32, d.y + 36, kTheme.text, t.title_size);
    fill_rounded_rect(c, d.x + 32, d.y + 48, d.w - 64, 38, t.field_radius, t.field);
    if (!n.text.empty()) {
        p.text(p.fit(n.text, d.w - 96, t.field_size), d.x + 48, d.y + 73, kTheme.text, t.field_size);
    } else {
        p.text("Name the playlist...", d.x + 48, d.y + 73, kTheme.text_faint, t.field_size);
    }
    // The cap is the same width the text is fitted to, which stops the caret inside the field when
    // the name is longer. In a box 600 wide it stops at 50 + 504 = 554, and the field ends at 568.
    fill_rect(c, d.x + 50 + std::min(p.measure(n.text, t.field_size), d.w - 96), d.y + 56, 2, 22, kTheme.accent);
    const std::string about = renaming ? "Was: " + n.old_name : "Saves: " + n.video.title;
    p.text(p.fit(about, d.w - 64, t.caption_size), d.x + 32, d.y + 120, kTheme.text_secondary, t.caption_size);
    draw_keyboard(p, true, n.row, n.col, "[SAVE]", n.shift);
    p.text("[A] Type   [Y] Space   [X] Backspace   [START] Save   [B] Cancel", d.x + 36, d.y + d.h - 15,
           kTheme.text_secondary, t.footer_size);
}

}  // namespace mirabel
