/*
 * Checks how an answer of the comments service becomes a page of comments, and how pages add up to
 * the list that is held. read_comment_page turns the JSON into a CommentPage or an error; recorded
 * answers cover a first page and a page of replies, and hand-written ones the older shape and the
 * failures. hold_comment_page then merges pages into a HeldComments under a bound given by the
 * caller. The state lives in that HeldComments, so the order in which pages are added decides the
 * order, the token and the menu found in it.
 */
#include "youtube/comments.hpp"

#include <gtest/gtest.h>

#include "support/recorded_answer.hpp"
#include "test_util.hpp"
#include "youtube/text_marks.hpp"

namespace mirabel {
namespace {

// The first page in the current shape: 20 threads naming their comments by
// key, the pinned one first, the header's sort menu and the next token.
TEST(Comments, RecordedFirstPage) {
    if (test::fixtures_dir().empty()) MIRABEL_CANNOT_RUN("recorded answers not present");
    auto page = read_comment_page(test::recorded_answer("next_web_comments_page.json"));
    ASSERT_TRUE(page) << page.error().message;
    ASSERT_EQ(page->comments.size(), 20U);
    const Comment& pinned = page->comments[0];
    EXPECT_EQ(pinned.id, "UgwSOM0QHBLysE3vZE54AaABAg");
    EXPECT_EQ(pinned.author, "@kurzgesagt");
    EXPECT_EQ(pinned.author_channel_id, "UCsXVk37bltHxD1rDPwtNM8Q");
    EXPECT_TRUE(pinned.pinned);
    EXPECT_TRUE(pinned.by_owner);
    EXPECT_EQ(pinned.published, "4 years ago (edited)");
    EXPECT_EQ(pinned.likes, "9.8k");
    EXPECT_EQ(pinned.reply_count, "322");
    EXPECT_TRUE(
        pinned.replies_token.starts_with("Eg0SC3hhUUpib3pZX0lzGAYygwEaUBIaVWd3U09NMFFIQkx5c0UzdlpFNTRBYUFCQWci"));
    // The text keeps its link as the service wrote it.
    EXPECT_EQ(pinned.text,
              "The 12,022 Calendar is sold out check out more scienc-y products created with love here: "
              "https://kgs.link/shop-151");
    // The link is the one mark in this text: the number 12,022 before it yields none. The host
    // comes without the scheme and the path.
    const auto marks = find_text_marks(pinned.text);
    ASSERT_EQ(marks.size(), 1U);
    EXPECT_EQ(marks[0].host, "kgs.link");

    const std::vector<std::string> authors = {"@MoreConsole", "@Sinvicta", "@heyquitstealingmymoves6538",
                                              "@hellobro7979"};
    // Shifted by one because the pinned comment takes index 0, so these authors are at 1 to 4.
    for (std::size_t i = 0; i < authors.size(); ++i) EXPECT_EQ(page->comments[i + 1].author, authors[i]);
    EXPECT_EQ(page->comments.back().author, "@Mayorfoxia82");
    EXPECT_EQ(page->comments.back().id, "UgxZh3BKKLY21nnwLXp4AaABAg");
    const Comment& plain = page->comments[4];
    EXPECT_EQ(plain.text, "1:37 vsauce theme begins");
    EXPECT_EQ(plain.likes, "61");
    // A thread without replies has an empty count, not "0", and an empty token.
    EXPECT_EQ(plain.reply_count, "");
    EXPECT_EQ(plain.replies_token, "");
    EXPECT_FALSE(plain.pinned);
    EXPECT_FALSE(plain.by_owner);
    EXPECT_EQ(page->comments[2].likes, "46k");
    EXPECT_EQ(page->comments[2].reply_count, "293");
    std::size_t with_replies = 0;
    // An empty replies_token means there is nothing to fetch, so this counts the threads that can
    // be opened: 16 of the 20.
    for (const auto& c : page->comments) with_replies += c.replies_token.empty() ? 0 : 1;
    EXPECT_EQ(with_replies, 16U);

    EXPECT_EQ(page->count, "21,056 Comments");
    EXPECT_TRUE(page->next_token.starts_with("Eg0SC3hhUUpib3pZX0lzGAYy6QIKvwJnZXRfcmFua2VkX3N0cmVhbXMt"));
    ASSERT_EQ(page->sorts.size(), 2U);
    // The flag marks the order now in use. The token keeps its "%3D" as it came, not decoded to
    // "=".
    EXPECT_EQ(
        page->sorts[0],
        (CommentSort{"Top", "Eg0SC3hhUUpib3pZX0lzGAYyJSIRIgt4YVFKYm96WV9JczAAeAJCEGNvbW1lbnRzLXNlY3Rpb24%3D", true}));
    EXPECT_EQ(page->sorts[1],
              (CommentSort{"Newest", "Eg0SC3hhUUpib3pZX0lzGAYyJSIRIgt4YVFKYm96WV9JczABeAJCEGNvbW1lbnRzLXNlY3Rpb24%3D",
                           false}));
}

// Replies go through the same reader as the first page. A reply's id is its parent's id, a dot and
// its own part, so the first one here begins with the id of the pinned comment above.
TEST(Comments, RecordedReplies) {
    if (test::fixtures_dir().empty()) MIRABEL_CANNOT_RUN("recorded answers not present");
    auto page = read_comment_page(test::recorded_answer("next_web_comments_replies.json"));
    ASSERT_TRUE(page) << page.error().message;
    ASSERT_EQ(page->comments.size(), 10U);
    EXPECT_EQ(page->comments[0].id, "UgwSOM0QHBLysE3vZE54AaABAg.9TOrAAD78Z59TP5tOBhBXP");
    EXPECT_EQ(page->comments[0].author, "@andrefarfan4372");
    EXPECT_EQ(page->comments[0].text, "First");
    EXPECT_EQ(page->comments[0].likes, "52");
    EXPECT_EQ(page->comments[9].author, "@SpaceWaffler");
    // The mention stands between no-break spaces (U+00A0), which the reader keeps; plain spaces
    // here would fail the comparison.
    EXPECT_EQ(page->comments[9].text, "\u00a0@andrefarfan4372\u00a0 im 2nd yessss");
    for (const auto& c : page->comments) EXPECT_FALSE(c.pinned || c.by_owner) << c.id;
    // The "Show more replies" button's token.
    EXPECT_TRUE(
        page->next_token.starts_with("Eg0SC3hhUUpib3pZX0lzGAYy1AEKTWdldF9jb21tZW50X3dpdGhfcmVwbGllc19zdHJlYW0t"));
    EXPECT_TRUE(page->sorts.empty());
}

// The older shape (a commentRenderer in the thread), a thread whose key
// names nothing, and answers that are no comment pages.
TEST(Comments, OlderShapeAndRefusals) {
    const Json older = Json::parse(R"({"onResponseReceivedEndpoints":[{"appendContinuationItemsAction":{
      "continuationItems":[
        {"commentThreadRenderer":{"comment":{"commentRenderer":{"commentId":"Ug1","authorText":{"simpleText":"@a"},
          "authorEndpoint":{"browseEndpoint":{"browseId":"UCa"}},"contentText":{"runs":[{"text":"see "},{"text":"2:05"}]},
          "publishedTimeText":{"runs":[{"text":"1 day ago"}]},"voteCount":{"simpleText":"12"},"replyCount":3,
          "authorIsChannelOwner":true}},
          "replies":{"commentRepliesRenderer":{"contents":[{"continuationItemRenderer":{"continuationEndpoint":{
            "continuationCommand":{"token":"R1"}}}}]}}}},
        {"commentThreadRenderer":{"commentViewModel":{"commentViewModel":{"commentKey":"missing"}}}},
        {"commentThreadRenderer":{"comment":{"commentRenderer":{"commentId":"Ug2","pinnedCommentBadge":{},
          "contentText":{"simpleText":"pinned"}}}}},
        {"continuationItemRenderer":{"continuationEndpoint":{"continuationCommand":{"token":"NEXT"}}}}]}}]})");
    auto page = read_comment_page(older);
    ASSERT_TRUE(page);
    // Four items give two comments: the thread with the key "missing" is skipped without failing
    // the page, and the last item only supplies the next token.
    ASSERT_EQ(page->comments.size(), 2U);
    // The two text runs are joined into "see 2:05", and the numeric replyCount 3 becomes the
    // string "3". The last two fields are pinned and by_owner.
    EXPECT_EQ(page->comments[0], (Comment{"Ug1", "@a", "UCa", "see 2:05", "1 day ago", "12", "3", "R1", false, true}));
    // The badge is an empty object, so its presence alone marks the comment as pinned.
    EXPECT_TRUE(page->comments[1].pinned);
    EXPECT_EQ(page->next_token, "NEXT");
    // No comments at all: an empty page, not a failure.
    auto none = read_comment_page(Json::parse(
        R"({"onResponseReceivedEndpoints":[{"reloadContinuationItemsCommand":{"continuationItems":[
        {"commentsHeaderRenderer":{"countText":{"runs":[{"text":"0"},{"text":" Comments"}]}}}]}}]})"));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->comments.empty());
    EXPECT_EQ(none->count, "0 Comments");
    // Unlike the empty page above, these hold no list of items at all: an array at the top, no
    // endpoints, endpoints that are an object, and an action without continuationItems.
    for (const char* text : {R"([])", R"({})", R"({"onResponseReceivedEndpoints":{}})",
                             R"({"onResponseReceivedEndpoints":[{"appendContinuationItemsAction":{}}]})"}) {
        EXPECT_FALSE(read_comment_page(Json::parse(text))) << text;
    }
}

// What is held: the pinned one first, ids once, the bound stopping the
// paging.
TEST(Comments, HeldWithinBounds) {
    const auto comment = [](std::string id, bool pinned) {
        Comment c;
        c.id = std::move(id);
        c.pinned = pinned;
        return c;
    };
    HeldComments held;
    CommentPage first;
    first.comments = {comment("a", false), comment("p", true), comment("b", false)};
    first.next_token = "T1";
    first.sorts = {{"Top", "S1", true}, {"Newest", "S2", false}};
    // The bound of 4 leaves room for one more after these three, and "p" moves ahead of "a" while
    // the others keep their order.
    hold_comment_page(held, first, 4);
    ASSERT_EQ(test::ids(held.comments), (std::vector<std::string>{"p", "a", "b"}));
    EXPECT_EQ(held.next_token, "T1");
    CommentPage second;
    second.comments = {comment("b", false), comment("c", false), comment("d", false)};
    second.next_token = "T2";
    // "b" is already held and takes no room, "c" fills the fourth place and "d" is dropped. The
    // token "T2" is dropped too, since a full list must not ask for more.
    hold_comment_page(held, second, 4);
    EXPECT_EQ(test::ids(held.comments), (std::vector<std::string>{"p", "a", "b", "c"}));
    EXPECT_EQ(held.next_token, "") << "full: no further page";
    EXPECT_EQ(held.sorts.size(), 2U) << "a page without a menu keeps the one held";

    // A hostile page of thousands of threads holds no more than the bound.
    Json items = Json::array();
    Json mutations = Json::array();
    // Each item names its comment by a key of its own, and the mutation with the same entityKey
    // carries the id, so all 1000 resolve and none is lost as a duplicate.
    for (int i = 0; i < 1000; ++i) {
        const std::string key = "k" + std::to_string(i);
        items.push_back({{"commentViewModel", {{"commentKey", key}}}});
        mutations.push_back({{"entityKey", key},
                             {"payload", {{"commentEntityPayload", {{"properties", {{"commentId", "c" + key}}}}}}}});
    }
    // The extra braces around the action make an array of one endpoint; with one pair fewer it
    // would be an object, which the reader refuses.
    Json answer = {
        {"onResponseReceivedEndpoints", {{{"appendContinuationItemsAction", {{"continuationItems", items}}}}}},
        {"frameworkUpdates", {{"entityBatchUpdate", {{"mutations", mutations}}}}}};
    auto page = read_comment_page(answer);
    ASSERT_TRUE(page);
    // The reader itself stops at the bound, before anything is held. The check needs
    // kMaxHeldComments to be no more than the 1000 items made above.
    EXPECT_EQ(page->comments.size(), kMaxHeldComments);
    HeldComments replies;
    // The caller picks the bound, so the same function keeps replies to their own limit. The page
    // is moved from and must not be read after this.
    hold_comment_page(replies, std::move(*page), kMaxHeldReplies);
    EXPECT_EQ(replies.comments.size(), kMaxHeldReplies);
}

}  // namespace
}  // namespace mirabel
