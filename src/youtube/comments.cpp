/*
 * Turns the service's continuation answers into a CommentPage and merges pages into a held list.
 * fetch_comment_page posts a token and gives the JSON to read_comment_page, which indexes the
 * comment entities by key and then walks the continuation items, where read_item picks a reader by
 * the member an item has. The index points into the answer, so the answer must outlive the
 * reading. The caller passes the finished page to hold_comment_page, which drops repeated ids and
 * decides whether paging goes on.
 */
#include "youtube/comments.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/log.hpp"
#include "youtube/answer_text.hpp"
#include "youtube/channel.hpp"

namespace mirabel {

namespace {

using Entities = std::unordered_map<std::string, const Json*>;

// The commentEntityPayloads of the answer's mutations, by their key.
Entities comment_entities(const Json& answer) {
    Entities entities;
    const Json* mutations = member_path(answer, {"frameworkUpdates", "entityBatchUpdate", "mutations"});
    if (!mutations || !mutations->is_array()) return entities;
    for (const auto& mutation : *mutations) {
        const Json* payload = member_path(mutation, {"payload", "commentEntityPayload"});
        const std::string key = string_at(mutation, "entityKey");
        // The map keeps the address of a payload inside the answer, not a copy. emplace leaves the
        // first payload in place when a key comes twice.
        if (payload && payload->is_object() && !key.empty()) entities.emplace(key, payload);
    }
    return entities;
}

// A path that is not there gives "", which the callers take as having no token.
std::string token_of(const Json& value, std::initializer_list<const char*> path) {
    const Json* command = member_path(value, path);
    return command ? string_at(*command, "token") : std::string();
}

// The token a continuationItemRenderer carries (on being shown, or behind
// its "Show more replies" button).
std::string item_token(const Json& renderer) {
    std::string token = token_of(renderer, {"continuationEndpoint", "continuationCommand"});
    if (token.empty()) token = token_of(renderer, {"button", "buttonRenderer", "command", "continuationCommand"});
    return token;
}

// A comment of the current shape: the view model names its entity.
bool comment_from_entity(const Json& view, const Entities& entities, Comment& c) {
    // Empty keys are never put in the index, so a view without a usable commentKey finds nothing
    // here and its comment is skipped.
    const auto it = entities.find(string_at(view, "commentKey"));
    if (it == entities.end()) return false;
    const Json& entity = *it->second;
    const Json* properties = member_path(entity, {"properties"});
    const Json* author = member_path(entity, {"author"});
    const Json* toolbar = member_path(entity, {"toolbar"});
    // Properties are required, since they hold the text and the id; author and toolbar may be
    // missing and then leave their fields at the defaults.
    if (!properties) return false;
    c.id = string_at(*properties, "commentId");
    // The view's own id stands in when the entity has none. Without either the comment is refused,
    // because hold_comment_page tells comments apart by id.
    if (c.id.empty()) c.id = string_at(view, "commentId");
    if (const Json* content = member_path(*properties, {"content"})) c.text = string_at(*content, "content");
    c.published = string_at(*properties, "publishedTime");
    if (author) {
        c.author = string_at(*author, "displayName");
        c.author_channel_id = string_at(*author, "channelId");
        // The type is checked before get, so a member that is not a boolean counts as false.
        const Json* creator = member_path(*author, {"isCreator"});
        c.by_owner = creator && creator->is_boolean() && creator->get<bool>();
    }
    if (toolbar) {
        c.likes = string_at(*toolbar, "likeCountNotliked");
        c.reply_count = string_at(*toolbar, "replyCount");
    }
    c.pinned = !string_at(view, "pinnedText").empty();
    return !c.id.empty();
}

// A comment of the older shape.
bool comment_from_renderer(const Json& r, Comment& c) {
    c.id = string_at(r, "commentId");
    if (const Json* author = member_path(r, {"authorText"})) c.author = text_of(*author);
    const Json* channel = member_path(r, {"authorEndpoint", "browseEndpoint", "browseId"});
    if (channel && channel->is_string()) c.author_channel_id = channel->get<std::string>();
    if (const Json* text = member_path(r, {"contentText"})) c.text = text_of(*text);
    if (const Json* published = member_path(r, {"publishedTimeText"})) c.published = text_of(*published);
    if (const Json* votes = member_path(r, {"voteCount"})) c.likes = text_of(*votes);
    // The older shape gives the count as a number, where the entity gives ready text: 322 becomes
    // "322". A missing count, or one that is not an unsigned number, leaves "".
    if (const Json* replies = member_path(r, {"replyCount"}); replies && replies->is_number_unsigned())
        c.reply_count = std::to_string(replies->get<std::uint64_t>());
    const Json* owner = member_path(r, {"authorIsChannelOwner"});
    c.by_owner = owner && owner->is_boolean() && owner->get<bool>();
    c.pinned = member_path(r, {"pinnedCommentBadge"}) != nullptr;
    return !c.id.empty();
}

// A thread: its comment (either shape) and its replies' token.
bool comment_from_thread(const Json& thread, const Entities& entities, Comment& c) {
    bool found = false;
    if (const Json* view = member_path(thread, {"commentViewModel", "commentViewModel"})) {
        found = comment_from_entity(*view, entities, c);
    } else if (const Json* r = member_path(thread, {"comment", "commentRenderer"})) {
        found = comment_from_renderer(*r, c);
    }
    if (!found) return false;
    // This can only set the mark; a pin already found by either reader stays when the thread names
    // another priority.
    if (string_at(thread, "renderingPriority") == "RENDERING_PRIORITY_PINNED_COMMENT") c.pinned = true;
    const Json* contents = member_path(thread, {"replies", "commentRepliesRenderer", "contents"});
    if (contents && contents->is_array()) {
        // An item whose token is empty does not end the search; the first one that yields a token
        // does.
        for (const auto& item : *contents) {
            if (const Json* more = member_path(item, {"continuationItemRenderer"})) c.replies_token = item_token(*more);
            if (!c.replies_token.empty()) break;
        }
    }
    return true;
}

void read_header(const Json& header, CommentPage& page) {
    if (const Json* count = member_path(header, {"countText"})) page.count = text_of(*count);
    const Json* items = member_path(header, {"sortMenu", "sortFilterSubMenuRenderer", "subMenuItems"});
    if (!items || !items->is_array()) return;
    for (const auto& item : *items) {
        // The limit counts the entries kept, so those dropped below for want of a title or token
        // do not use it up.
        if (page.sorts.size() >= kMaxCommentSorts) break;
        CommentSort sort;
        sort.title = string_at(item, "title");
        sort.token = token_of(item, {"serviceEndpoint", "continuationCommand"});
        const Json* selected = member_path(item, {"selected"});
        sort.selected = selected && selected->is_boolean() && selected->get<bool>();
        if (!sort.title.empty() && !sort.token.empty()) page.sorts.push_back(std::move(sort));
    }
}

// Sorts one continuation item by the member it carries. In a thread the view model is nested
// twice, while a comment that stands by itself, as in a list of replies, has it one level up,
// hence the separate branches.
void read_item(const Json& item, const Entities& entities, CommentPage& page) {
    Comment c;
    bool found = false;
    if (const Json* thread = member_path(item, {"commentThreadRenderer"})) {
        found = comment_from_thread(*thread, entities, c);
    } else if (const Json* view = member_path(item, {"commentViewModel"})) {
        found = comment_from_entity(*view, entities, c);
    } else if (const Json* r = member_path(item, {"commentRenderer"})) {
        found = comment_from_renderer(*r, c);
    } else if (const Json* header = member_path(item, {"commentsHeaderRenderer"})) {
        read_header(*header, page);
    } else if (const Json* more = member_path(item, {"continuationItemRenderer"})) {
        // A later continuation item replaces the token of an earlier one, so the last in the
        // answer counts.
        page.next_token = item_token(*more);
    }
    // Past the limit comments are dropped, but the walk goes on, so the token and the header are
    // still read.
    if (found && page.comments.size() < kMaxHeldComments) page.comments.push_back(std::move(c));
}

}  // namespace

Result<CommentPage> read_comment_page(const Json& answer) {
    const Json* endpoints = member_path(answer, {"onResponseReceivedEndpoints"});
    if (!endpoints || !endpoints->is_array()) return Error{"Comments: no continuation in the answer"};
    const Entities entities = comment_entities(answer);
    CommentPage page;
    // Set by the presence of an items array, not by its content: an empty array is a valid page
    // without comments, while no array at all is an error.
    bool any = false;
    for (const auto& endpoint : *endpoints) {
        // An endpoint may hold either action, and the items of all endpoints add up to one page.
        for (const char* action : {"reloadContinuationItemsCommand", "appendContinuationItemsAction"}) {
            const Json* items = member_path(endpoint, {action, "continuationItems"});
            if (!items || !items->is_array()) continue;
            any = true;
            for (const auto& item : *items) read_item(item, entities, page);
        }
    }
    if (!any) return Error{"Comments: no continuation in the answer"};
    return page;
}

// With A and B held, a limit of 4 and a page of C, D (pinned), A, E, the page is reordered to D,
// C, A, E; D and C are added, the limit is reached, and the token becomes "". Comments already
// held keep their places, so a pinned one leads only its own page.
void hold_comment_page(HeldComments& held, CommentPage page, std::size_t limit) {
    std::unordered_set<std::string> seen;
    for (const auto& c : held.comments) seen.insert(c.id);
    std::stable_partition(page.comments.begin(), page.comments.end(), [](const Comment& c) { return c.pinned; });
    for (auto& c : page.comments) {
        if (held.comments.size() >= limit) break;
        // insert reports false for an id already seen, which covers repeats within the page as
        // well as those held before.
        if (seen.insert(c.id).second) held.comments.push_back(std::move(c));
    }
    // An empty token ends the paging, either because the list is full or because the page was the
    // last.
    held.next_token = held.comments.size() >= limit ? std::string() : std::move(page.next_token);
    // Later pages may come without a menu or count; what an earlier page gave then stays.
    if (!page.sorts.empty()) held.sorts = std::move(page.sorts);
    if (!page.count.empty()) held.count = std::move(page.count);
}

Result<CommentPage> fetch_comment_page(const std::string& token, const std::string& region, const YouTubeHosts& hosts,
                                       CommandRunner& runner) {
    log_line("[YouTube] Fetching comments...");
    // Tokens for further pages, replies and sort orders all go this way: the body is the one for
    // browse continuations, but it is sent to the watch-next path.
    auto answer = innertube_web_post(kNextPath, browse_continuation_body(token, region), hosts, runner);
    if (!answer) return answer.error();
    return read_comment_page(*answer);
}

}  // namespace mirabel
