// Manage subscriptions: the list of subscribed channels, each with how long
// ago its newest upload came (from the kept feed). A opens the channel's
// uploads, Y unsubscribes (its videos leave the tab at once), B or Start
// close.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/painter.hpp"
#include "input/button.hpp"
#include "ui/app_state.hpp"
#include "ui/screens.hpp"

namespace mirabel {

// How long before `now` (seconds since 1970, UTC) an upload published at
// `published` (the feed's RFC 3339 text, "2024-05-01T12:00:00+00:00") came:
// "today", "1 day ago", "3 weeks ago", "2 months ago", "1 year ago"; ""
// when the text cannot be read.
std::string upload_age(std::string_view published, std::int64_t now);

// The rows: the subscribed channels in their order, each with its newest
// upload among `uploads`.
std::vector<SubscribedRow> subscribed_rows(const std::vector<Channel>& channels, const std::vector<FeedVideo>& uploads,
                                           std::int64_t now);

void open_manage_subscriptions(ScreenContext& ctx);
void handle_manage_subscriptions_button(ScreenContext& ctx, Button b);
void draw_manage_subscriptions(Painter& p, const AppState& state);

}  // namespace mirabel
