// A watch-next answer, a player answer's details, a page of comments or
// replies: the JSON reading, the details, the comments held, and the marks
// in the texts (the raw bytes read as a description too).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "youtube/comments.hpp"
#include "youtube/curl.hpp"
#include "youtube/text_marks.hpp"
#include "youtube/watch_details.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)mirabel::find_text_marks(bytes);
    auto answer = mirabel::parse_json_bytes(bytes);
    if (!answer) return 0;
    mirabel::WatchDetails details = mirabel::details_from_player(*answer);
    mirabel::fill_details(details, mirabel::details_from_watch_next(*answer));
    (void)mirabel::find_text_marks(details.description);
    auto page = mirabel::read_comment_page(*answer);
    if (!page) return 0;
    mirabel::HeldComments held;
    mirabel::CommentPage again = *page;
    mirabel::hold_comment_page(held, std::move(*page), mirabel::kMaxHeldComments);
    mirabel::hold_comment_page(held, std::move(again), mirabel::kMaxHeldReplies);
    for (const auto& c : held.comments) (void)mirabel::find_text_marks(c.text);
    return 0;
}
