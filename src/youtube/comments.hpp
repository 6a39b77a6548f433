// A video's comments through the WEB client's watch-next continuations:
// a page of threads (the first from the watch-next answer's comment
// section token, further ones from each page's last token), a thread's
// replies, and the sort menu's own tokens (Top, Newest). The current
// answers keep the comments themselves in
// frameworkUpdates.entityBatchUpdate.mutations (commentEntityPayload),
// which the threads name by key; older ones carry a commentRenderer in
// place. Readers are pure; what is held is bounded.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/machine.hpp"
#include "base/result.hpp"
#include "youtube/hosts.hpp"

namespace mirabel {

struct Comment {
    std::string id;
    std::string author;  // "@kurzgesagt"
    std::string author_channel_id;
    std::string text;
    std::string published;      // "4 years ago (edited)"
    std::string likes;          // "9.8k"; "" for none
    std::string reply_count;    // "322"; "" for none
    std::string replies_token;  // "" when it has no replies
    bool pinned = false;
    bool by_owner = false;  // written by the video's channel

    bool operator==(const Comment&) const = default;
};

// One entry of the answer's sort menu.
struct CommentSort {
    std::string title;  // "Top", "Newest"
    std::string token;
    bool selected = false;

    bool operator==(const CommentSort&) const = default;
};

struct CommentPage {
    std::vector<Comment> comments;
    std::string next_token;  // "" at the end
    std::vector<CommentSort> sorts;
    std::string count;  // "21,056 Comments", as the header words it
};

// Held at once, at most: past these, paging stops.
inline constexpr std::size_t kMaxHeldComments = 200;
inline constexpr std::size_t kMaxHeldReplies = 100;
// Sort menus longer than this are not the service's.
inline constexpr std::size_t kMaxCommentSorts = 8;

// A page of comments or of one thread's replies. Threads whose comment the
// answer does not hold are skipped; at most kMaxHeldComments are read. An
// answer that is no continuation answer (no onResponseReceivedEndpoints
// holding continuation items) is an error.
Result<CommentPage> read_comment_page(const Json& answer);

// What the screen holds of a list (the comments or one thread's replies).
struct HeldComments {
    std::vector<Comment> comments;
    std::string next_token;
    std::vector<CommentSort> sorts;
    std::string count;
};

// Adds a page to what is held: the pinned one first, ids already held not
// again, no more than `limit` (then no further page is asked for). A page's
// sort menu and count replace those held when it has them.
void hold_comment_page(HeldComments& held, CommentPage page, std::size_t limit);

// Asks the service for the page a token names (a continuation of the
// watch-next endpoint as the WEB client).
Result<CommentPage> fetch_comment_page(const std::string& token, const std::string& region,
                                       const YouTubeHosts& hosts = YouTubeHosts{},
                                       CommandRunner& runner = real_machine());

}  // namespace mirabel
