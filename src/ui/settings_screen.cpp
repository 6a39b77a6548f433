/*
 * Handles the keys of the settings dialog and draws it. One cursor number picks the row: the
 * regions first, then the stepped values, the update check and the sponsor segments' groups. A key
 * goes to handle_settings_key, which edits a setting, reloads a region or runs the update check;
 * follow_phone_row then compares the cursor before and after, to show or withdraw the pairing
 * code. While state.update_info holds an answer, its panel has the first claim on A and on the
 * closing keys. Drawing only reads AppState, so a key's effect is seen through the state it
 * leaves.
 */
#include "ui/settings_screen.hpp"

#include <algorithm>
#include <chrono>
#include <optional>

#include "base/log.hpp"
#include "core/language.hpp"
#include "core/revision.hpp"
#include "graphics/theme.hpp"
#include "input/interruptible.hpp"
#include "remote/phone_remote.hpp"
#include "remote/qr_code.hpp"
#include "ui/dialog.hpp"
#include "ui/services.hpp"
#include "updater/config.hpp"
#include "youtube/categories.hpp"

namespace mirabel {

namespace {

// Below the regions: rows whose value Left and Right (and A, onwards)
// step through, then the update check.
constexpr std::size_t kDownloadLimitRow = 8;
// These numbers run on from the regions, whose rows 0 to 7 index kRegions directly. A ninth region
// would fall on kDownloadLimitRow, so the numbers have to move with the table.
constexpr std::size_t kQualityRow = 9;
constexpr std::size_t kSpeedRow = 10;
constexpr std::size_t kCaptionsRow = 11;
constexpr std::size_t kLanguageRow = 12;
constexpr std::size_t kPhoneRemoteRow = 13;
// Also the end of the first run of stepped rows in is_value_row: a new stepped row goes in front
// of it, and the numbers from here on move up.
constexpr std::size_t kUpdateRow = 14;
// After the update check, the sponsor segments' groups (kSegmentGroups).
constexpr std::size_t kFirstSegmentRow = 15;
// Follows the table's length: three groups would give 15 + 3 - 1 = 17.
constexpr std::size_t kLastRow = kFirstSegmentRow + kSegmentGroups.size() - 1;
// The rows below the regions shown at once: those past the update check
// scroll into view as the cursor reaches them.
constexpr std::size_t kShownRows = kUpdateRow - kDownloadLimitRow + 1;
// The rows' pitch and height: the regions', the others'.
constexpr std::int32_t kRegionPitch = 33;
// Seven rows are shown, so the lowest one ends at 356 + 6 * 36 + 32 = 604 below the dialog's top.
// In a dialog 642 high that clears the footer text at 626.
constexpr std::int32_t kRowPitch = 36;
constexpr std::int32_t kRowHeight = 32;
// The top of the first row below the regions.
constexpr std::int32_t kValueRowsTop = 356;

DialogBox settings_dialog_box(std::int32_t W, std::int32_t H) { return centred_dialog(W, H, 640, 642, 40, 60); }

// Zero means that no limit is set, not a limit of nothing.
std::string limit_text(std::uint32_t gb) { return gb == 0 ? "off" : std::to_string(gb) + " GB"; }

// The caption languages the dialog offers, after "off".
constexpr const char* kCaptionLanguages[] = {"off", "en", "vi",      "es", "fr", "de", "pt", "ru",
                                             "ja",  "ko", "zh-Hans", "id", "th", "hi", "ar"};

// The one after (or before) `now` in `values`, round; from the first when
// `now` is not among them.
template <class T, std::size_t N>
T step(const T (&values)[N], const T& now, bool up, bool (*same)(const T&, const T&)) {
    // Ends as the place of `now`, or as N when nothing matches. The value returned is taken from
    // `values`, never from `now`, so a caller can assign it to the very string whose c_str() it
    // passed in.
    std::size_t i = 0;
    while (i < N && !same(values[i], now)) ++i;
    // An unlisted value enters the list at its near end: going up gives the first entry, going
    // down the last.
    if (i == N) return values[up ? 0 : N - 1];
    // Going down adds N - 1 instead of taking 1 away, because i is unsigned and 0 - 1 would wrap.
    // With three values, down from 0 gives (0 + 2) % 3 = 2, and up from 2 gives 3 % 3 = 0.
    return values[(up ? i + 1 : i + N - 1) % N];
}
bool same_number(const std::uint32_t& a, const std::uint32_t& b) { return a == b; }
// Compares the characters, not the pointers: the setting's c_str() is never the same address as
// the table's literal.
bool same_text(const char* const& a, const char* const& b) { return std::string_view(a) == b; }
bool same_action(const SegmentAction& a, const SegmentAction& b) { return a == b; }

// The order in which the keys step: Right goes from Skip to Show to Off and round to Skip.
constexpr SegmentAction kSegmentActions[] = {SegmentAction::Skip, SegmentAction::Show, SegmentAction::Off};
const char* action_label(SegmentAction action) {
    switch (action) {
        case SegmentAction::Skip: return "Skip";
        case SegmentAction::Show: return "Show";
        case SegmentAction::Off: return "Off";
    }
    // For a value outside the enumerators; the switch has no default.
    return "Off";
}

constexpr Localized kLanguageLabel{"Language: ", "Ngôn ngữ: "};

// A caption language by its own name ("Tiếng Việt"), "off" as it is.
std::string captions_name(const std::string& code) { return code == kCaptionsOff ? code : language_autonym(code); }

// Saves the settings with one value changed; the screen says the new
// value, or that the card did not take it (and nothing changes).
bool save_changed(ScreenContext& ctx, AppConfig next, const std::string& said) {
    // `next` is the caller's edited copy, so a failed save leaves nothing to undo: state.settings
    // has not been touched yet.
    const Status saved = ctx.services.records.save_settings(next);
    if (!saved) {
        ctx.state.toast.set(save_failure_text(saved), 90);
        return false;
    }
    ctx.state.settings = std::move(next);
    // Reads state.settings, so it comes after the move; `next` has been moved from and must not be
    // read any more.
    ctx.shared.player->set(player_settings(ctx.state.settings));
    ctx.state.toast.set(said, 90);
    return true;
}

// A new pairing code on the screen (and its log line, for whoever reads
// the handheld's log beside it).
void show_new_code(ScreenContext& ctx) {
    ctx.state.remote_code = ctx.services.remote->new_code();
    log_line("[Remote] Pairing code shown: " + ctx.state.remote_code);
}

// The phone remote on (listening, a code shown) or off, kept in the
// settings; what fails is said.
void switch_phone_remote(ScreenContext& ctx, bool on) {
    PhoneRemote* remote = ctx.services.remote;
    // Without a remote service the row stays as it is, and nothing is saved or said.
    if (!remote) return;
    AppConfig next = ctx.state.settings;
    next.phone_remote = on;
    if (!on) {
        // Switching off stops the remote and drops its code before the setting is saved.
        remote->stop();
        ctx.state.remote_code.clear();
        (void)save_changed(ctx, next, "Phone remote: Off");
        return;
    }
    // Started before the setting is saved: a remote that cannot start leaves the setting off, and
    // the message gives the reason.
    if (const Status started = remote->start(); !started) {
        ctx.state.toast.set("Phone remote: " + started.message(), 150);
        return;
    }
    // The code is asked for here because the cursor has not moved, and follow_phone_row does
    // nothing for a cursor that stays on its row.
    if (save_changed(ctx, next, "Phone remote: On")) show_new_code(ctx);
}

// Left and Right (and A, onwards) step through a row's values.
void change_value(ScreenContext& ctx, std::size_t row, bool up) {
    // Each case edits this copy and hands it to save_changed, which alone puts it into
    // state.settings. `next` is passed by copy, so it can still be read afterwards.
    AppConfig next = ctx.state.settings;
    switch (row) {
        case kDownloadLimitRow: {
            next.download_limit_gb = step(kDownloadLimits, next.download_limit_gb, up, same_number);
            if (save_changed(ctx, next, "Download limit (all downloads): " + limit_text(next.download_limit_gb))) {
                // Only once the save succeeded, so that the downloads do not run under a limit the
                // settings do not hold.
                ctx.services.downloads.set_download_limit(next.download_limit_gb);
            }
            return;
        }
        case kQualityRow: {
            next.quality = step(kQualityChoices, next.quality.c_str(), up, same_text);
            (void)save_changed(ctx, next, "Quality: " + next.quality);
            return;
        }
        case kSpeedRow:
            next.speed_percent = step(kSpeeds, next.speed_percent, up, same_number);
            (void)save_changed(ctx, next, "Speed: " + speed_label(next.speed_percent));
            return;
        case kCaptionsRow:
            next.captions = step(kCaptionLanguages, next.captions.c_str(), up, same_text);
            (void)save_changed(ctx, next, "Captions: " + captions_name(next.captions));
            return;
        case kLanguageRow:
            // Two languages: either key takes the other.
            next.language = next.language == Language::English ? Language::Vietnamese : Language::English;
            (void)save_changed(ctx, next, std::string(kLanguageLabel.in(next.language)) + language_name(next.language));
            return;
        // The row has two states, so either direction flips the setting. A gets here only while
        // the remote is not running; otherwise handle_settings_key uses it for a new code.
        case kPhoneRemoteRow: return switch_phone_remote(ctx, !next.phone_remote);
        default: {
            // The check comes before the subtraction: a smaller row would wrap round to a huge
            // index into the actions.
            if (row < kFirstSegmentRow || row > kLastRow) return;
            const std::size_t group = row - kFirstSegmentRow;
            // A reference into `next`, so the assignment below changes the copy that is about to
            // be saved.
            SegmentAction& action = next.segments.actions[group];
            action = step(kSegmentActions, action, up, same_action);
            (void)save_changed(ctx, next, std::string(kSegmentGroups[group].label) + ": " + action_label(action));
            return;
        }
    }
}

// Two runs of rows with the update check between them. Whatever this refuses, apart from that
// check, is taken for a region when A is pressed.
bool is_value_row(std::size_t row) {
    return (row >= kDownloadLimitRow && row < kUpdateRow) || (row >= kFirstSegmentRow && row <= kLastRow);
}

// Needs state.update_info to be set, since it is read without a test; handle_settings_key calls
// this only when it is.
void install(ScreenContext& ctx) {
    AppState& state = ctx.state;
    // Copied, because the reset on the next line destroys the original while the version and the
    // download address are still needed.
    const UpdateInfo info = *state.update_info;
    // The panel goes away whatever comes of the install, so after a failure the update check has
    // to be run again before another try.
    state.update_info.reset();
    ctx.announce("Downloading v" + info.latest_version + " from " + kUpdateServerHost + "...", 300);
    const Status installed = ctx.services.updates.install_update(info.download_url);
    if (!installed) {
        state.toast.set("Update failed: " + installed.message(), 150);
        return;
    }
    ctx.announce("Update installed! Restarting Mirabel...", 180);
    // Holds the message for a second and a half before the running flag is cleared.
    ctx.services.machine.sleep(std::chrono::milliseconds(1500));
    state.running = false;
}

void check(ScreenContext& ctx) {
    AppState& state = ctx.state;
    ctx.announce(std::string("Checking ") + kUpdateServerUrl + "...", 180);
    auto info = ctx.services.updates.check_for_update();
    if (!info) {
        // state.update_info stays empty here, so no panel opens and the next A on this row checks
        // again.
        state.toast.set("Check failed: " + info.error().message, 150);
        return;
    }
    if (!info->rolled_back.empty()) {
        state.toast.set("v" + info->latest_version + " was rolled back (" + info->rolled_back +
                            "); it is offered again once a newer one comes",
                        150);
    } else {
        state.toast.set(info->has_update ? "v" + info->latest_version + " available! Press [A] to install."
                                         : "v" + info->latest_version + " is latest. Press [A] to reinstall.",
                        150);
    }
    // Every successful answer is kept, also one without a newer version: the panel then offers to
    // reinstall. The move comes last because the messages above still read `info`.
    state.update_info = std::move(*info);
}

// Expects the cursor on a region row, as it indexes kRegions with it. Unlike the stepped values,
// the region is set in state.settings before the save, and the lists are then loaded again for it.
void select_region(ScreenContext& ctx) {
    AppState& state = ctx.state;
    const RegionChoice& choice = kRegions[state.settings_cursor];
    // The region applies for this run even when the card cannot keep it.
    state.settings.region = choice.code;
    // The outcome is kept for the message at the end, after the reload has shown its own.
    const Status saved = ctx.services.records.save_settings(state.settings);
    ctx.shared.region->set(choice.code);
    state.screen = ScreenMode::Grid;
    // The cached lists were fetched for the region before this one; left in place, they would be
    // shown under the new one.
    state.category_cache.clear();
    // Favourites and subscriptions are never searched: on their tabs the
    // region's Latest category is loaded instead.
    const Category shown = state.category;
    if (!is_search_category(state.category)) state.category = kLatestCategory;
    // Built after both the region and the category are settled, since it depends on the two.
    const std::string query = category_query(state.category, state.settings.region);
    auto videos = ctx.ask_while(std::string("Region set to ") + choice.code + ". Reloading...", Meanwhile::Drop,
                                [&](CancelToken* cancel) { return ctx.services.videos.fetch_videos(query, cancel); });
    if (videos) {
        // Copied into the cache first: the next line moves the list away.
        state.category_cache[state.category] = *videos;
        ctx.show_list(std::move(*videos));
        state.search_query.clear();  // the category's own list now
        state.empty_text.clear();
    } else {
        // The list shown stays, under its own tab, until a tab is loaded.
        state.category = shown;
    }
    // Reports whether the region was saved, not whether the reload worked.
    state.toast.set(saved ? std::string("Region updated to ") + choice.label : save_failure_text(saved), 90);
}

}  // namespace

// Returning 0 for an unknown code keeps the result a valid index into kRegions, so open_settings
// can use it as the cursor unchecked.
std::size_t region_row(const std::string& region) {
    for (std::size_t i = 0; i < kRegions.size(); ++i) {
        if (region == kRegions[i].code) return i;
    }
    return 0;
}

// The cursor starts on the active region, so the dialog never opens on the Phone remote row and no
// pairing code is asked for yet.
void open_settings(AppState& state) {
    state.screen = ScreenMode::Settings;
    state.settings_cursor = region_row(state.settings.region);
}

namespace {

// The pairing code is shown while the Phone remote row is lit, new each
// time the cursor comes to it; leaving the row takes it away.
void follow_phone_row(ScreenContext& ctx, std::size_t was) {
    AppState& state = ctx.state;
    PhoneRemote* remote = ctx.services.remote;
    // A key that leaves the cursor in place ends here. Otherwise A on the lit row would draw a
    // second code right after the one it had just asked for.
    if (!remote || was == state.settings_cursor) return;
    if (state.settings_cursor == kPhoneRemoteRow && remote->running()) {
        show_new_code(ctx);
    } else if (was == kPhoneRemoteRow) {
        remote->close_code();
        state.remote_code.clear();
    }
}

}  // namespace

// Leaves the pairing code alone when the cursor moves; handle_settings_button sees to that
// afterwards.
static void handle_settings_key(ScreenContext& ctx, Button b) {
    AppState& state = ctx.state;
    switch (b) {
        case Button::Up:
            if (state.settings_cursor > 0) state.settings_cursor -= 1;
            break;
        case Button::Down:
            // The cursor stops at both ends and does not wrap. Up and Down also work while the
            // update panel is open.
            if (state.settings_cursor + 1 <= kLastRow) state.settings_cursor += 1;
            break;
        case Button::Left:
        case Button::Right:
            // Values hold still while the update panel covers the rows.
            if (!state.update_info && is_value_row(state.settings_cursor)) {
                change_value(ctx, state.settings_cursor, b == Button::Right);
            }
            break;
        case Button::B:
        case Button::Select:
        case Button::Menu:
            // The first press only dismisses the panel; the dialog closes on the next one.
            if (state.update_info) {
                state.update_info.reset();
            } else {
                state.screen = ScreenMode::Grid;
                // The code shown pairs no more.
                if (ctx.services.remote) ctx.services.remote->close_code();
                // Cleared here because closing does not move the cursor, so follow_phone_row would
                // not do it.
                state.remote_code.clear();
            }
            break;
        case Button::X:
            if (!state.update_info && state.settings_cursor == kPhoneRemoteRow && ctx.services.remote) {
                const Status forgot = ctx.services.remote->forget_phones();
                state.toast.set(forgot ? "Phones forgotten" : save_failure_text(forgot), 90);
            }
            break;
        case Button::A:
            // The order of these tests matters. A pending update wins on whatever row the cursor
            // is.
            if (state.update_info) {
                install(ctx);
            } else if (state.settings_cursor == kPhoneRemoteRow && state.settings.phone_remote && ctx.services.remote &&
                       ctx.services.remote->running()) {
                // Tested before is_value_row, which also accepts this row and would switch the
                // remote off. While it runs, A renews the code, and Left or Right turns it off.
                show_new_code(ctx);
            } else if (state.settings_cursor == kUpdateRow) {
                check(ctx);
            } else if (is_value_row(state.settings_cursor)) {
                change_value(ctx, state.settings_cursor, true);
            } else {
                // Only rows 0 to 7 are left by now, as select_region requires.
                select_region(ctx);
            }
            break;
        default: break;
    }
}

// The cursor is noted before the key is handled, because follow_phone_row needs both the old row
// and the new one.
void handle_settings_button(ScreenContext& ctx, Button b) {
    AppState& state = ctx.state;
    const std::size_t was = state.settings_cursor;
    handle_settings_key(ctx, b);
    follow_phone_row(ctx, was);
}

namespace {

// One row per region: the cursor's lit, the active one marked.
void draw_region_rows(Painter& p, const DialogBox& d, const AppState& state) {
    const Canvas c = p.canvas();
    const Theme::Dialog& t = kTheme.dialog;
    for (std::size_t i = 0; i < kRegions.size(); ++i) {
        // The height of the row's text; its box starts 21 above and is 29 high, which leaves 4
        // between boxes at a pitch of 33.
        const std::int32_t y = d.y + 99 + kRegionPitch * static_cast<std::int32_t>(i);
        const bool active = state.settings.region == kRegions[i].code;
        const bool lit = state.settings_cursor == i;
        // The cursor wins over the active mark in both fill and border; the [ACTIVE] tag still
        // tells the region in use when the cursor is on it.
        const Color fill = lit ? t.row_lit : active ? t.row_active : t.row_idle;
        fill_rounded_rect(c, d.x + 32, y - 21, d.w - 64, 29, t.row_radius, fill);
        if (lit) {
            draw_rect(c, d.x + 32, y - 21, d.w - 64, 29, 2, kTheme.accent);
        } else if (active) {
            draw_rect(c, d.x + 32, y - 21, d.w - 64, 29, 1, t.row_active_border);
        }
        if (active) {
            p.text("[ACTIVE]", d.x + 44, y, kTheme.accent, t.subtitle_size);
        } else {
            p.text("        ", d.x + 44, y, kTheme.text_faint, t.subtitle_size);
        }
        p.text(kRegions[i].label, d.x + 130, y, lit || active ? kTheme.text : kTheme.text_secondary, t.row_size);
    }
}

// Where a row below the regions is drawn: kShownRows of them, from the
// first until the cursor goes past the update check; none for a row out
// of view.
std::optional<std::int32_t> row_top(const DialogBox& d, const AppState& state, std::size_t row) {
    // With the cursor on row 15 the first row is 15 - 7 + 1 = 9, so rows 9 to 15 are shown and the
    // cursor's row is the lowest. Up to row 14 the view stays at rows 8 to 14.
    const std::size_t first =
        state.settings_cursor > kUpdateRow ? state.settings_cursor - kShownRows + 1 : kDownloadLimitRow;
    if (row < first || row >= first + kShownRows) return std::nullopt;
    return d.y + kValueRowsTop + kRowPitch * static_cast<std::int32_t>(row - first);
}

// A row of a value stepped with Left and Right: its tag, its text.
void draw_value_row(Painter& p, const DialogBox& d, const AppState& state, std::size_t row, const char* tag,
                    const std::string& text) {
    const Canvas c = p.canvas();
    const Theme::Dialog& t = kTheme.dialog;
    const auto shown = row_top(d, state, row);
    // Callers pass every row and leave the choice to row_top; a row scrolled out of view is
    // skipped here.
    if (!shown) return;
    const std::int32_t top = *shown;
    const bool lit = state.settings_cursor == row;
    fill_rounded_rect(c, d.x + 32, top, d.w - 64, kRowHeight, t.row_radius, lit ? t.row_lit : t.row_idle);
    if (lit) draw_rect(c, d.x + 32, top, d.w - 64, kRowHeight, 2, kTheme.accent);
    p.text(tag, d.x + 44, top + 22, kTheme.accent, t.subtitle_size);
    p.text(text + "   [LEFT/RIGHT] Change", d.x + 110, top + 22, lit ? kTheme.text : kTheme.text_secondary, t.row_size);
}

// Off, or the address a phone opens and the code it pairs with.
std::string phone_remote_text(const AppState& state) {
    if (!state.settings.phone_remote) return "Phone remote: Off";
    // The setting can be on with no address to open, so the two are told apart.
    if (state.remote_address.empty()) return "Phone remote: On (not listening)";
    std::string text = "Phone remote: " + state.remote_address;
    if (!state.remote_code.empty()) text += "  Code " + state.remote_code;
    return text;
}

// With the Phone remote row lit while it listens: the address as a QR
// code, the address and the pairing code, over the regions' rows.
void draw_phone_panel(Painter& p, const DialogBox& d, const AppState& state) {
    const auto qr = qr_matrix(state.remote_address);
    // An address that gives no QR code gets no panel; the row's own text still shows the address.
    if (!qr) return;
    const Canvas c = p.canvas();
    const Theme::Dialog& t = kTheme.dialog;
    const std::int32_t quiet = 4;  // the light margin a reader needs, in modules
    // The margin counts on both sides: a code of 29 modules takes 29 + 8 = 37.
    const std::int32_t modules = qr->size + 2 * quiet;
    // Whole pixels per module, so that the squares stay even. For 37 modules, 230 / 37 = 6 and the
    // side is 222. The floor of 2 matters above 115 modules, where the side grows past 230.
    const std::int32_t scale = std::max<std::int32_t>(2, 230 / modules);
    const std::int32_t side = modules * scale;
    const std::int32_t px = d.x + 40;
    const std::int32_t py = d.y + 76;
    fill_rounded_rect(c, px, py, d.w - 80, side + 24, t.panel_radius, t.update_panel);
    draw_rect(c, px, py, d.w - 80, side + 24, 2, kTheme.accent);
    const std::int32_t qx = px + 12;
    const std::int32_t qy = py + 12;
    // The whole square is painted light first, margin included; the loop then adds only the dark
    // modules.
    fill_rect(c, qx, qy, side, side, Color{0xFFFFFFFF});
    for (int y = 0; y < qr->size; ++y) {
        for (int x = 0; x < qr->size; ++x) {
            if (qr->at(x, y))
                fill_rect(c, qx + (quiet + x) * scale, qy + (quiet + y) * scale, scale, scale, Color{0xFF000000});
        }
    }
    // The text starts right of the code, so it shifts with the side worked out above.
    const std::int32_t tx = qx + side + 20;
    p.text("PHONE REMOTE", tx, qy + 28, kTheme.accent, t.panel_title_size);
    p.text("Open on a phone on this Wi-Fi:", tx, qy + 64, kTheme.text_secondary, t.row_size);
    p.text(state.remote_address, tx, qy + 90, kTheme.text, t.row_size);
    p.text(state.remote_code.empty() ? "[A] Show a pairing code" : "Pairing code: " + state.remote_code, tx, qy + 130,
           kTheme.text, t.panel_title_size);
    p.text("[X] Forget phones", tx, qy + 166, kTheme.text_secondary, t.row_size);
    if (state.phone_connected) p.text("A phone is connected", tx, qy + 196, kTheme.key_green, t.row_size);
}

// The update check's row, when in view.
void draw_update_row(Painter& p, const DialogBox& d, const AppState& state) {
    const auto shown = row_top(d, state, kUpdateRow);
    if (!shown) return;
    const Canvas c = p.canvas();
    const Theme::Dialog& t = kTheme.dialog;
    const std::int32_t oy = *shown;
    const bool update_lit = state.settings_cursor == kUpdateRow;
    fill_rounded_rect(c, d.x + 32, oy, d.w - 64, kRowHeight, t.row_radius,
                      update_lit ? t.update_row_lit : t.update_row);
    draw_rect(c, d.x + 32, oy, d.w - 64, kRowHeight, update_lit ? 2 : 1,
              update_lit ? kTheme.key_green : t.update_border);
    p.text("[OTA]", d.x + 44, oy + 22, kTheme.key_green, t.subtitle_size);
    p.text(std::string("Check for Updates (OTA) • ") + kUpdateServerUrl + "  (v" + kProgramVersion + ")", d.x + 110,
           oy + 22, update_lit ? kTheme.text : kTheme.key_green, t.row_size);
}

// What the update check found, over the rows.
void draw_update_panel(Painter& p, const DialogBox& d, const UpdateInfo& u) {
    const Canvas c = p.canvas();
    const Theme::Dialog& t = kTheme.dialog;
    // Centred in the dialog's height: for 642 it starts (642 - 130) / 2 = 256 below the top.
    const std::int32_t py = d.y + (d.h - 130) / 2;
    fill_rounded_rect(c, d.x + 40, py, d.w - 80, 130, t.panel_radius, t.update_panel);
    draw_rect(c, d.x + 40, py, d.w - 80, 130, 2, kTheme.key_green);
    p.text(u.has_update ? "NEW VERSION AVAILABLE: v" + u.latest_version : "MIRABEL v" + u.latest_version + " (LATEST)",
           d.x + 64, py + 36, kTheme.key_green, t.panel_title_size);
    p.text("Current: v" + u.current_version + " • Server: " + kUpdateServerHost, d.x + 64, py + 64, kTheme.text,
           t.row_size);
    p.text(
        u.has_update ? "[A] Download & Install Update    [B] Cancel" : "[A] Reinstall / Refresh Package   [B] Cancel",
        d.x + 64, py + 102, kTheme.accent, t.panel_action_size);
}

}  // namespace

// Paints from back to front: the frame, the rows, then at most one panel over them. Panels drawn
// any earlier would be covered by the rows.
void draw_settings_dialog(Painter& p, const AppState& state) {
    const Canvas c = p.canvas();
    const Theme::Dialog& t = kTheme.dialog;
    const DialogBox d = settings_dialog_box(c.width, c.height);
    draw_dialog_frame(c, d);
    p.text("SETTINGS & OTA UPDATER", d.x + 32, d.y + 38, kTheme.text, t.title_size);
    p.text(std::string("Select Region or Update Mirabel from ") + kUpdateServerUrl, d.x + 32, d.y + 60,
           kTheme.text_secondary, t.subtitle_size);
    p.text_in(Rect{d.x, d.y, d.w - 32, d.h}, "Service: " + state.service_label, Align::Right, d.y + 60,
              kTheme.text_faint, t.footer_size);
    draw_region_rows(p, d, state);

    const AppConfig& s = state.settings;
    draw_value_row(p, d, state, kDownloadLimitRow, "[DL]",
                   "Download limit (all downloads): " + limit_text(s.download_limit_gb));
    draw_value_row(p, d, state, kQualityRow, "[HD]", "Quality (videos and downloads): " + s.quality);
    draw_value_row(p, d, state, kSpeedRow, "[SPD]", "Playing speed: " + speed_label(s.speed_percent));
    draw_value_row(p, d, state, kCaptionsRow, "[CC]", "Captions: " + captions_name(s.captions));
    draw_value_row(p, d, state, kLanguageRow, "[ABC]",
                   std::string(kLanguageLabel.in(s.language)) + language_name(s.language));
    draw_value_row(p, d, state, kPhoneRemoteRow, "[PH]", phone_remote_text(state));
    for (std::size_t g = 0; g < kSegmentGroups.size(); ++g) {
        // The group's place serves three times, for the row, the label and the action, so
        // settings.segments.actions must keep the order of kSegmentGroups. change_value relies on
        // the same match.
        draw_value_row(p, d, state, kFirstSegmentRow + g, "[SEG]",
                       std::string(kSegmentGroups[g].label) + ": " + action_label(s.segments.actions[g]));
    }
    draw_update_row(p, d, state);
    if (state.update_info) draw_update_panel(p, d, *state.update_info);
    // A pending update keeps this panel away, so the two never overlap. Without an address there
    // is nothing to put into the code.
    if (!state.update_info && state.settings_cursor == kPhoneRemoteRow && !state.remote_address.empty()) {
        draw_phone_panel(p, d, state);
    }

    p.text("[A] Select / Update    [B] Close    [UP/DOWN] Navigate", d.x + 32, d.y + d.h - 16, kTheme.text_secondary,
           t.footer_size);
    p.text_in(Rect{d.x, d.y, d.w - 32, d.h}, std::string("Mirabel v") + kProgramVersion + " (" + kBuildTarget + ")",
              Align::Right, d.y + d.h - 16, kTheme.text_faint, t.footer_size);
}

}  // namespace mirabel
