/*
 * Turns the subscribed channels and their known uploads into a list of rows, and lets the user
 * open or unsubscribe a channel from it. open_manage_subscriptions builds the rows once, into
 * state.manage_rows; the key handler and the drawing then work on that copy, and an unsubscribed
 * row is erased from it directly. manage_cursor indexes those rows, so each change to them has to
 * leave it within range. The age beside a channel is worked out when the list opens and does not
 * move on while it is shown.
 */
#include "ui/subscriptions_screen.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "graphics/theme.hpp"
#include "storage/files.hpp"
#include "ui/card_actions.hpp"
#include "ui/dialog.hpp"

namespace mirabel {

namespace {

constexpr std::int32_t kManageRowStep = 36;

DialogBox manage_box(std::int32_t w, std::int32_t h) { return centred_dialog(w, h, 760, 560, 60, 70); }

// Leaves 120 for the title and the footer: a height of 560 gives 440 / 36 = 12 rows. At least one
// row is kept, however low the dialog.
std::size_t rows_in_view(const DialogBox& d) {
    return static_cast<std::size_t>(std::max(1, (d.h - 120) / kManageRowStep));
}

std::string count_ago(std::int64_t n, const char* unit) {
    return std::to_string(n) + " " + unit + (n == 1 ? "" : "s") + " ago";
}

void close_manage(AppState& s) { s.screen = ScreenMode::Grid; }

// Erases the row only after the change was saved as a removal; a result with `added` set means
// that the channel is subscribed, so its row stays.
void unsubscribe_row(ScreenContext& ctx) {
    AppState& s = ctx.state;
    if (s.manage_cursor >= s.manage_rows.size()) return;
    const Channel channel = s.manage_rows[s.manage_cursor].channel;
    const SubscribeResult result = change_subscription(ctx, channel);
    if (!result.saved || result.added) return;  // not saved: the row stays
    // Row and place are stored together before the erase, while the cursor still points at the
    // row.
    if (s.unsubscribe_undo) s.unsubscribe_undo->row = std::pair{s.manage_cursor, s.manage_rows[s.manage_cursor]};
    s.manage_rows.erase(s.manage_rows.begin() + static_cast<std::ptrdiff_t>(s.manage_cursor));
    // Removing the last of three rows leaves the cursor at 2 with two rows, so it steps back to 1.
    // Elsewhere the next row moves up under it.
    if (s.manage_cursor > 0 && s.manage_cursor >= s.manage_rows.size()) --s.manage_cursor;
    if (s.manage_rows.empty()) {
        close_manage(s);
        s.empty_text = "No subscriptions yet. Press START on a video and choose Subscribe.";
    }
}

}  // namespace

// Gives an empty text for a time it cannot read. Ages count full spans of 24 hours, not calendar
// days, so an upload from 23 hours ago is still "today".
std::string upload_age(std::string_view published, std::int64_t now) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, consumed = 0;
    const std::string text(published);
    // %n is not counted in the result, hence six; it gives the place where the zone or the
    // fraction begins.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &sec, &consumed) != 6) return "";
    std::string_view rest = std::string_view(text).substr(static_cast<std::size_t>(consumed));
    if (!rest.empty() && rest.front() == '.') {  // fractions of a second
        rest.remove_prefix(1);
        while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') rest.remove_prefix(1);
    }
    std::int64_t offset = 0;
    if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':') {
        int oh = 0, om = 0;
        if (std::sscanf(std::string(rest.substr(1)).c_str(), "%2d:%2d", &oh, &om) != 2) return "";
        // 12:00 at +02:00 is 10:00 UTC, so the 7200 seconds are taken away below.
        offset = (rest[0] == '+' ? 1 : -1) * (oh * 3600 + om * 60);
    } else if (rest != "Z") {
        return "";
    }
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = sec;
    // timegm reads the fields as UTC, whatever the device's time zone; mktime would apply the
    // local one.
    const std::int64_t at = static_cast<std::int64_t>(::timegm(&tm)) - offset;
    // A time ahead of the clock counts as today instead of giving a negative age.
    const std::int64_t days = now > at ? (now - at) / 86400 : 0;
    if (days == 0) return "today";
    // The limits keep the counts from getting too coarse: 13 days stay days, 14 become 2 weeks, 59
    // are 8 weeks and 60 are 2 months.
    if (days < 14) return count_ago(days, "day");
    if (days < 60) return count_ago(days / 7, "week");
    if (days < 365) return count_ago(days / 30, "month");
    return count_ago(days / 365, "year");
}

std::vector<SubscribedRow> subscribed_rows(const std::vector<Channel>& channels, const std::vector<FeedVideo>& uploads,
                                           std::int64_t now) {
    std::vector<SubscribedRow> rows;
    rows.reserve(channels.size());
    for (const Channel& c : channels) {
        // The feeds' times are all UTC texts of one form: the greatest is the newest.
        std::string newest;
        for (const FeedVideo& f : uploads) {
            if (f.video.channel_id == c.id && f.published > newest) newest = f.published;
        }
        const std::string age = newest.empty() ? "" : upload_age(newest, now);
        // Covers both a channel without uploads and one whose newest time could not be read.
        rows.push_back({c, age.empty() ? "no uploads seen yet" : "newest upload " + age});
    }
    return rows;
}

void open_manage_subscriptions(ScreenContext& ctx) {
    AppState& s = ctx.state;
    const auto channels = ctx.services.records.subscriptions();
    // With nothing to list, the screen stays as it was.
    if (channels.empty()) return;
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    s.manage_rows = subscribed_rows(channels, ctx.services.videos.subscription_uploads(), now);
    s.manage_cursor = 0;
    s.screen = ScreenMode::Subscriptions;
}

void handle_manage_subscriptions_button(ScreenContext& ctx, Button b) {
    AppState& s = ctx.state;
    switch (b) {
        case Button::Up:
            if (s.manage_cursor > 0) --s.manage_cursor;
            break;
        case Button::Down:
            if (s.manage_cursor + 1 < s.manage_rows.size()) ++s.manage_cursor;
            break;
        case Button::A:
            if (s.manage_cursor < s.manage_rows.size()) {
                // Copied, so that the id and the name do not hang on manage_rows while the channel
                // opens. The list is closed first, so that the screen open_channel_list leaves is
                // the one that stands.
                const Channel channel = s.manage_rows[s.manage_cursor].channel;
                close_manage(s);
                open_channel_list(ctx, channel.id, channel.name);
            }
            break;
        case Button::Y:
            // A pending undo comes first; only when there is none to carry out does Y unsubscribe
            // the lit row.
            if (!undo_unsubscribe(ctx)) unsubscribe_row(ctx);
            break;
        case Button::B:
        case Button::Start:
        case Button::Menu: close_manage(s); break;
        default: break;
    }
}

void draw_manage_subscriptions(Painter& p, const AppState& state) {
    const Canvas c = p.canvas();
    const Theme::Dialog& t = kTheme.dialog;
    const DialogBox d = manage_box(c.width, c.height);
    draw_dialog_frame(c, d);
    const std::size_t n = state.manage_rows.size();
    p.text("SUBSCRIPTIONS (" + std::to_string(n) + ")", d.x + 32, d.y + 38, kTheme.text, t.title_size);
    const std::size_t in_view = rows_in_view(d);
    // Keeps the cursor near the middle. With 20 rows and 12 in view, cursor 10 starts at 4, and
    // cursor 18 is held at 20 - 12 = 8. The short list is handled apart because n - in_view would
    // wrap below zero.
    const std::size_t first =
        n <= in_view
            ? 0
            : std::min(state.manage_cursor >= in_view / 2 ? state.manage_cursor - in_view / 2 : 0, n - in_view);
    for (std::size_t i = first; i < std::min(n, first + in_view); ++i) {
        const std::int32_t y = d.y + 58 + kManageRowStep * static_cast<std::int32_t>(i - first);
        const bool lit = i == state.manage_cursor;
        fill_rounded_rect(c, d.x + 24, y, d.w - 48, kManageRowStep - 6, t.row_radius, lit ? t.row_lit : t.row_idle);
        if (lit) draw_rect(c, d.x + 24, y, d.w - 48, kManageRowStep - 6, 2, kTheme.accent);
        const SubscribedRow& row = state.manage_rows[i];
        // The age is measured first, so that a long channel name is cut short before it.
        const std::int32_t age_w = p.measure(row.newest, t.caption_size);
        p.text(p.fit(row.channel.name, d.w - 120 - age_w, t.row_size), d.x + 40, y + 21,
               lit ? kTheme.text : kTheme.text_secondary, t.row_size);
        p.text_in(Rect{d.x, y, d.w - 40, kManageRowStep}, row.newest, Align::Right, y + 20,
                  lit ? kTheme.text_secondary : kTheme.text_faint, t.caption_size);
    }
    p.text("[A] Open channel   [Y] Unsubscribe   [UP/DOWN] Move   [B] Close", d.x + 32, d.y + d.h - 16,
           kTheme.text_secondary, t.footer_size);
}

}  // namespace mirabel
