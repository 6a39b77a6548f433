/*
 * Turns a channel's Atom feed into a list of entries in one pass. read_channel_feed hands the
 * whole text to expat, whose callbacks land in a FeedReader that tracks the path of open elements
 * and the latest text. It fills one entry until that entry's closing tag, when finish_entry fills
 * the gaps and stores it. The list is returned only after expat has accepted the whole document
 * and the root proved to be an Atom feed, so an error yields no partial list.
 */
#include "youtube/feed.hpp"

#include <expat.h>

#include <memory>

#include "youtube/categories.hpp"
#include "youtube/search.hpp"

namespace mirabel {

namespace {

// Element names as expat reports them with namespaces: "URI NAME".
constexpr std::string_view kAtom = "http://www.w3.org/2005/Atom ";
constexpr std::string_view kYt = "http://www.youtube.com/xml/schemas/2015 ";
constexpr std::string_view kMedia = "http://search.yahoo.com/mrss/ ";

bool is(std::string_view name, std::string_view ns, std::string_view local) {
    return name.size() == ns.size() + local.size() && name.substr(0, ns.size()) == ns &&
           name.substr(ns.size()) == local;
}

struct FeedReader {
    std::string thumbnail_host;
    std::vector<std::string> path;  // open elements
    std::string text;               // the current element's text
    bool is_feed = false;
    bool in_entry = false;
    FeedVideo entry;
    std::string author_uri;
    std::vector<FeedVideo> entries;

    static void start(void* self, const XML_Char* name, const XML_Char** attrs) {
        static_cast<FeedReader*>(self)->on_start(name, attrs);
    }
    static void end(void* self, const XML_Char* name) { static_cast<FeedReader*>(self)->on_end(name); }
    static void chars(void* self, const XML_Char* s, int len) {
        auto* r = static_cast<FeedReader*>(self);
        // Expat may deliver one text in several pieces, so they are appended. The size is tested
        // before the append, which lets the last piece run past 4096 bytes.
        if (r->in_entry && r->text.size() < 4096) r->text.append(s, static_cast<std::size_t>(len));
    }

    void on_start(std::string_view name, const XML_Char** attrs) {
        if (path.empty()) is_feed = is(name, kAtom, "feed");
        path.emplace_back(name);
        text.clear();
        if (path.size() == 2 && is(name, kAtom, "entry")) {
            in_entry = true;
            entry = FeedVideo{};
            author_uri.clear();
        }
        // The view count is an attribute, so it is read at the start tag, at whatever depth inside
        // the entry. attrs holds names and values in turn and ends with a null.
        if (in_entry && is(name, kMedia, "statistics")) {
            for (int i = 0; attrs[i] && attrs[i + 1]; i += 2) {
                if (std::string_view(attrs[i]) == "views") entry.video.views = feed_views_text(attrs[i + 1]);
            }
        }
    }

    void on_end(std::string_view name) {
        // The closing element is still on the path, so feed, entry and child make 3. The depth
        // test keeps a title nested deeper in the entry from replacing the entry's own.
        if (in_entry && path.size() == 3) {
            if (is(name, kYt, "videoId")) entry.video.id = text;
            if (is(name, kYt, "channelId") && is_channel_id(text)) entry.video.channel_id = text;
            if (is(name, kAtom, "title")) entry.video.title = clean_title(text);
            if (is(name, kAtom, "published")) entry.published = text;
        }
        if (in_entry && path.size() == 4 && is(path[2], kAtom, "author")) {
            if (is(name, kAtom, "name")) entry.video.author = text;
            if (is(name, kAtom, "uri")) author_uri = text;
        }
        if (in_entry && path.size() == 2) {
            in_entry = false;
            finish_entry();
        }
        path.pop_back();
        text.clear();
    }

    void finish_entry() {
        VideoItem& v = entry.video;
        // An entry without an id is dropped and does not count towards the limit.
        if (v.id.empty() || entries.size() >= kMaxFeedEntries) return;
        constexpr std::string_view kChannelUrl = "/channel/";
        // The author's address is only the second source: a valid channelId element, wherever it
        // stood in the entry, wins.
        if (const auto at = author_uri.rfind(kChannelUrl); v.channel_id.empty() && at != std::string::npos) {
            const std::string id = author_uri.substr(at + kChannelUrl.size());
            if (is_channel_id(id)) v.channel_id = id;
        }
        if (v.title.empty()) v.title = "Untitled Video";
        if (v.author.empty()) v.author = "YouTube Creator";
        if (v.views.empty()) v.views = "Popular";
        v.thumbnail_url = thumbnail_url_for(v.id, thumbnail_host);
        entries.push_back(std::move(entry));
    }
};

struct ParserFree {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

}  // namespace

std::string feed_views_text(std::string_view count) {
    if (count.empty() || count.find_first_not_of("0123456789") != std::string_view::npos) return {};
    // Drops leading zeros but keeps one digit: "007" starts at 2, while "000" has no other digit,
    // so min picks 2 and the result is "0 views".
    const std::size_t start = std::min(count.find_first_not_of('0'), count.size() - 1);
    const std::string_view digits = count.substr(start);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where a multiple of three digits is left: in "1234567" at i = 1 (6 left)
        // and i = 4 (3 left).
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out + (out == "1" ? " view" : " views");
}

Result<std::vector<FeedVideo>> read_channel_feed(std::string_view xml, const std::string& thumbnail_host) {
    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree> parser(XML_ParserCreateNS("UTF-8", ' '));
    if (!parser) return Error{"Feed: out of memory"};
    FeedReader reader;
    reader.thumbnail_host = thumbnail_host;
    XML_SetUserData(parser.get(), &reader);
    XML_SetElementHandler(parser.get(), &FeedReader::start, &FeedReader::end);
    XML_SetCharacterDataHandler(parser.get(), &FeedReader::chars);
    // Documents within documents are never fetched: expat reads no external
    // entity without a handler, and caps entity expansion itself.
    if (xml.size() > static_cast<std::size_t>(INT32_MAX)) return Error{"Feed: too large"};
    // XML_TRUE marks this as the last piece, so a document cut off midway is an error. The length
    // is passed as an int, hence the size test before it.
    if (XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) != XML_STATUS_OK) {
        return Error{std::string("Feed: not XML (") + XML_ErrorString(XML_GetErrorCode(parser.get())) + ")"};
    }
    if (!reader.is_feed) return Error{"Feed: not an Atom feed"};
    return std::move(reader.entries);
}

}  // namespace mirabel
