/*
 * Turns settings, videos, watched videos, channels, searches and downloads into JSON text and
 * back. The parse functions for lists read a whole text through RecordReader, which builds only
 * the listed fields, and refuse all of it on one bad record. The read functions for single records
 * take an entry already parsed with every member, so a load by entry can lose one record and keep
 * the rest. There, members a video, watched video, channel or download does not know travel in
 * `others` and are written back after the known ones. A new field therefore belongs in the reader,
 * its key list and the serializer together.
 */
#include "storage/records.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "base/json.hpp"
#include "storage/record_file.hpp"

namespace mirabel {

// Gives null rather than an empty object when nothing is left over or the record is in array form;
// the first assignment below turns the null into an object. For a record built by RecordReader
// with the same keys the result is null, since that reader has already dropped the rest.
Json unknown_members(const Json& record, std::span<const char* const> known) {
    Json others;
    if (!record.is_object()) return others;
    for (const auto& member : record.items()) {
        const std::string& name = member.key();
        if (std::none_of(known.begin(), known.end(), [&](const char* k) { return name == k; })) {
            others[name] = member.value();
        }
    }
    return others;
}

// Call this after the record's own fields are set: a name already there is passed over, so a kept
// member cannot replace a known field.
void write_unknown_members(OrderedJson& record, const Json& others) {
    if (!others.is_object()) return;
    for (const auto& [name, value] : others.items()) {
        // The value crosses from one JSON type to the other as text.
        if (!record.contains(name)) record[name] = OrderedJson::parse(value.dump());
    }
}

namespace {

// The order counts: it is the order of the array form, and read_video, read_download and
// parse_feed_videos pick the texts out by index, with the id at 0 and the thumbnail at 5.
constexpr std::array<const char*, 6> kVideoKeys = {"id", "title", "author", "views", "duration", "thumbnail_url"};
// What the reader keeps of a video: its fields and the optional channel.
constexpr std::array<const char*, 8> kVideoReadKeys = {"id",       "title",         "author",     "views",
                                                       "duration", "thumbnail_url", "channel_id", "kind"};

// Builds only what the reading rules look at: the record's own fields (and
// the texts of the array form), skipping every other member whatever it
// holds, however deep. A record's field given twice makes the file
// unusable; a repeated extra key does not. Skipped values are never built,
// and nlohmann's parser keeps its own stack, so deep nesting in them costs
// no recursion.
class RecordReader {
public:
    // `record_depth` is the nesting level of the records: 0 for a file that
    // is one record, 1 for a list of records.
    RecordReader(Json& root, std::size_t record_depth, std::span<const char* const> keys)
        : root_(root), record_depth_(record_depth), keys_(keys) {}

    bool null() { return put(nullptr); }
    bool boolean(bool v) { return put(v); }
    bool number_integer(Json::number_integer_t v) { return put(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(v); }
    // A fraction becomes null, so a field holding 12.5 counts as given but is neither a text nor a
    // whole number to the readers.
    bool number_float(Json::number_float_t, const std::string&) { return put(nullptr); }
    bool string(std::string& v) { return put(std::move(v)); }
    // JSON text has no binary values; the parser's interface asks for the handler all the same.
    bool binary(Json::binary_t&) { return false; }

    bool start_object(std::size_t) { return open(Json::value_t::object); }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(std::string& k) {
        // Cleared at each key, so the value after a key that is not wanted finds no name waiting
        // and slot() drops it.
        pending_.reset();
        if (skipping_ > 0) return true;
        // Keys arrive only inside an object, and with nothing being skipped that object is the top
        // of the stack.
        Json& object = *stack_.back();
        // Only a record's own fields are kept; anything else in any object
        // is skipped.
        if (stack_.size() != record_depth_ + 1) return true;
        if (std::find_if(keys_.begin(), keys_.end(), [&](const char* f) { return k == f; }) == keys_.end()) {
            return true;
        }
        if (object.contains(k)) return false;  // a field of the record given twice
        pending_ = std::move(k);
        return true;
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception&) {
        // Returning false ends sax_parse with false, which read_record_json turns into nothing.
        return false;
    }

private:
    // Where a value at the current position goes: nothing when it is skipped.
    Json* slot() {
        if (skipping_ > 0) return nullptr;
        if (stack_.empty()) return &root_;
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            // The list of records, or a record in its array form.
            if (stack_.size() > record_depth_ + 1) return nullptr;
            // The null goes in first and the value lands on it. A container that is not kept
            // leaves the null behind, so an array-form record still has its full count and every
            // text in its place.
            parent.push_back(nullptr);
            return &parent.back();
        }
        if (!pending_) return nullptr;
        // This creates the member at once, as null. It stays there even when its value is skipped,
        // so key() still notices the same field given again.
        Json* field = &parent[*pending_];
        pending_.reset();
        return field;
    }

    template <class V>
    bool put(V&& v) {
        if (Json* s = slot()) *s = Json(std::forward<V>(v));
        return true;
    }

    bool open(Json::value_t type) {
        // With record_depth_ 1, `[{"id":["x"]}]` opens the list at stack size 0 and the record at
        // size 1. The inner array meets size 2, so it is skipped and `id` stays null, which the
        // readers refuse as not a text.
        Json* s = slot();
        // Containers are kept only down to the records themselves; a
        // container in a record's field stays a non-text placeholder.
        if (!s || stack_.size() > record_depth_) {
            // Containers inside a skipped one land here too, as slot() gives nothing while the
            // count is above 0.
            ++skipping_;
            return true;
        }
        *s = Json(type);
        stack_.push_back(s);
        return true;
    }

    bool close() {
        // Ends match starts in order, so while the count is above 0 the end belongs to a skipped
        // container and the stack must not be touched.
        if (skipping_ > 0) {
            --skipping_;
        } else {
            stack_.pop_back();
        }
        return true;
    }

    // Owned by the caller and filled in place, so it must outlive the reader.
    Json& root_;
    std::size_t record_depth_;
    std::span<const char* const> keys_;
    // The chain of open containers from the root down. The pointers stay valid because values are
    // added only to the top one: by the time a list grows and may move its elements, no element of
    // it is on the stack.
    std::vector<Json*> stack_;
    std::optional<std::string> pending_;
    // How many skipped containers are open, one inside the other; 0 means values are being kept.
    std::size_t skipping_ = 0;
};

// The parser refuses a number too large for a double ("1e400") outright,
// while the reading rules skip a member whatever its value. Such numbers
// (outside strings) are read as 0: a required field holding a number is
// unusable either way.
std::string with_huge_numbers_as_zero(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            // Strings are copied unchanged, escapes included, so digits in a title are never taken
            // for a number.
            const std::size_t start = i++;
            while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
            // Takes in the closing quote; the bound holds for a string that is cut short, where
            // the scan may already have passed the end.
            i = std::min(i + 1, text.size());
            out.append(text.substr(start, i - start));
            continue;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            const std::size_t start = i;
            while (i < text.size() && std::string_view("0123456789+-.eE").find(text[i]) != std::string_view::npos) ++i;
            const std::string token(text.substr(start, i - start));
            char* end = nullptr;
            const double value = std::strtod(token.c_str(), &end);
            const bool whole = end == token.c_str() + token.size();
            // "1e400" and "-1e400" are read whole as infinities and become "0", while "1e5" is
            // copied as written. A token strtod does not read to its end, such as "1-2", is copied
            // too and left for the parser to refuse.
            out += whole && std::isinf(value) ? std::string("0") : token;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// One JSON value, optionally surrounded by white space, read by the rules
// of the record files.
std::optional<Json> read_record_json(std::string_view raw, std::size_t record_depth,
                                     std::span<const char* const> keys) {
    if (!json_text_acceptable(raw)) return std::nullopt;
    const std::string text = with_huge_numbers_as_zero(raw);
    Json root;
    RecordReader reader(root, record_depth, keys);
    try {
        // Strict mode also refuses anything but white space after the value.
        if (!Json::sax_parse(text.begin(), text.end(), &reader, Json::input_format_t::json, /*strict=*/true)) {
            return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;  // allocation failures only
    }
    return root;
}

// A list file: one JSON array of records, each read by `read_one` (nothing
// for a record that breaks the rules, which makes the whole file unusable).
template <class T, class ReadOne>
std::optional<std::vector<T>> read_list(std::string_view text, std::span<const char* const> keys, ReadOne read_one) {
    // Depth 1, since the list itself is level 0 and its records are one level down.
    auto parsed = read_record_json(text, 1, keys);
    if (!parsed || !parsed->is_array()) return std::nullopt;
    std::vector<T> out;
    out.reserve(parsed->size());
    for (const auto& element : *parsed) {
        std::optional<T> one = read_one(element);
        if (!one) return std::nullopt;
        out.push_back(std::move(*one));
    }
    return out;
}

OrderedJson video_to_json(const VideoItem& v) {
    OrderedJson o = OrderedJson::object();
    o["id"] = v.id;
    o["title"] = v.title;
    o["author"] = v.author;
    o["views"] = v.views;
    o["duration"] = v.duration;
    o["thumbnail_url"] = v.thumbnail_url;
    // Left out when empty; optional_text reads a missing member as "", so the video comes back the
    // same.
    if (!v.channel_id.empty()) o["channel_id"] = v.channel_id;
    if (v.is_playlist()) o["kind"] = "playlist";
    if (v.is_channel()) o["kind"] = "channel";
    write_unknown_members(o, v.others);
    return o;
}

// Reads the record's text fields, named by `keys`, from an object or from an
// array of exactly that many texts.
template <std::size_t N>
std::optional<std::array<std::string, N>> read_fields(const Json& j, const std::array<const char*, N>& keys) {
    std::array<std::string, N> out;
    // The array form carries no names, so here `keys` gives only the count and the meaning of each
    // place.
    if (j.is_array()) {
        if (j.size() != N) return std::nullopt;
        for (std::size_t i = 0; i < N; ++i) {
            if (!j[i].is_string()) return std::nullopt;
            out[i] = j[i].get<std::string>();
        }
        return out;
    }
    if (!j.is_object()) return std::nullopt;
    for (std::size_t i = 0; i < N; ++i) {
        const auto it = j.find(keys[i]);
        // One missing or non-text field refuses the whole record; members not named in `keys` are
        // not looked at.
        if (it == j.end() || !it->is_string()) return std::nullopt;
        out[i] = it->template get<std::string>();
    }
    return out;
}

// The order is the array form's and read_watch's: texts at 0 to 2, then the position at 3 and the
// total at 4.
constexpr std::array<const char*, 5> kWatchKeys = {"id", "title", "author", "position", "total"};
// What the reader keeps of a watched video: its fields and the optional
// rest of its card.
constexpr std::array<const char*, 9> kWatchReadKeys = {"id",    "title",    "author",        "position",  "total",
                                                       "views", "duration", "thumbnail_url", "channel_id"};

// An optional text member of a record object: "" when absent or not a text.
std::string optional_text(const Json& record, const char* key) {
    // A record in array form has no optional members and gets "" for each.
    if (!record.is_object()) return {};
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<std::uint32_t> whole_seconds(const Json& j) {
    // Values too large are held at the top instead of wrapping: 5000000000 gives 4294967295, where
    // a bare cast would give 705032704.
    if (j.is_number_unsigned()) {
        return static_cast<std::uint32_t>(
            std::min<Json::number_unsigned_t>(j.get<Json::number_unsigned_t>(), UINT32_MAX));
    }
    // Reached by numbers held as signed, such as "-0", which counts as 0. Negative numbers and
    // fractions fall through to nothing.
    if (j.is_number_integer() && j.get<Json::number_integer_t>() >= 0) {
        return static_cast<std::uint32_t>(
            std::min<Json::number_integer_t>(j.get<Json::number_integer_t>(), UINT32_MAX));
    }
    return std::nullopt;
}

std::optional<WatchEntry> read_watch(const Json& j) {
    // Finds field `i` in either form. An array of the wrong length gives null for every index, so
    // such a record already fails at its id.
    const auto field = [&](std::size_t i) -> const Json* {
        if (j.is_array()) return j.size() == kWatchKeys.size() ? &j[i] : nullptr;
        if (!j.is_object()) return nullptr;
        const auto it = j.find(kWatchKeys[i]);
        return it == j.end() ? nullptr : &*it;
    };
    WatchEntry e;
    std::string* texts[] = {&e.id, &e.title, &e.author};
    for (std::size_t i = 0; i < 3; ++i) {
        const Json* f = field(i);
        if (!f || !f->is_string()) return std::nullopt;
        *texts[i] = f->get<std::string>();
    }
    const Json* position = field(3);
    const Json* total = field(4);
    const auto p = position ? whole_seconds(*position) : std::nullopt;
    const auto t = total ? whole_seconds(*total) : std::nullopt;
    // Both must be whole numbers, but they are not compared: a position past the total is accepted
    // as it stands.
    if (!p || !t) return std::nullopt;
    e.position = *p;
    e.total = *t;
    e.views = optional_text(j, "views");
    e.duration = optional_text(j, "duration");
    e.thumbnail_url = optional_text(j, "thumbnail_url");
    e.channel_id = optional_text(j, "channel_id");
    // Compared with the longer list, so the optional card members read just above are not kept a
    // second time as unknown ones.
    e.others = unknown_members(j, kWatchReadKeys);
    return e;
}

constexpr std::array<const char*, 2> kChannelKeys = {"id", "name"};

}  // namespace

bool move_one_place(std::vector<VideoItem>& videos, std::size_t index, bool up) {
    // The range is tested first, so an empty list gives false for any index. Of three videos,
    // index 0 cannot go up and index 2 cannot go down, as 2 + 1 is the size.
    if (index >= videos.size() || (up ? index == 0 : index + 1 == videos.size())) return false;
    std::swap(videos[index], videos[up ? index - 1 : index + 1]);
    return true;
}

bool is_channel_id(std::string_view id) {
    // Tests the shape alone: "UC" in capitals and 22 more characters from the set below. It does
    // not tell whether such a channel exists.
    return id.size() == 24 && id.substr(0, 2) == "UC" &&
           id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
               std::string_view::npos;
}

namespace {

// Serves twice: as the fields RecordReader keeps for parse_config, and as the names that stay out
// of `others`. A setting missing here would be dropped by the reader and carried along as an
// unknown member.
constexpr std::array<const char*, 8> kSettingKeys = {"region",   "download_limit_gb", "quality",  "speed",
                                                     "captions", "phone_remote",      "language", "segments"};

bool is_known_setting(std::string_view name) {
    return std::find(kSettingKeys.begin(), kSettingKeys.end(), name) != kSettingKeys.end();
}

// "segments": each group takes the value of the first of its categories
// present; a value that is none of "skip", "show" and "off" is noted and
// the group keeps its default. Unknown members are kept.
void read_segment_settings(const OrderedJson& file, AppConfig& config) {
    const auto it = file.find("segments");
    if (it == file.end()) return;
    if (!it->is_object()) {
        // At most 40 bytes of the value go into the note, however large the value is.
        config.fallbacks.push_back("settings.json: segments " + it->dump().substr(0, 40) +
                                   " is not an object; the defaults are used");
        return;
    }
    std::array<bool, kSegmentGroups.size()> read{};
    for (const auto& [name, value] : it->items()) {
        const auto group = SegmentSettings::group_of(name);
        if (!group) {
            // Held apart from the settings' other unknown members, so that serialize_config can
            // put them back inside "segments".
            config.segments_others[name] = value;
            continue;
        }
        const auto action =
            value.is_string() ? segment_action_named(value.get_ref<const std::string&>()) : std::nullopt;
        if (!action) {
            config.fallbacks.push_back("settings.json: segments." + name + " " + value.dump().substr(0, 40) +
                                       " is not one of its values; " +
                                       segment_action_name(config.segments.actions[*group]) + " is used");
        } else if (!read[*group]) {
            config.segments.actions[*group] = *action;
            // Marked only after a usable value, so when the first category of a group holds a bad
            // one, a later category can still set the group.
            read[*group] = true;
        }
    }
}

// The known members other than the region and the limit: each read when it
// holds one of its values, else noted and left at its default. Read from
// the file as it is (the record reader keeps no fractions).
void read_player_settings(const OrderedJson& file, AppConfig& config) {
    const auto fell_back = [&](const char* name, const Json& value, const char* used) {
        config.fallbacks.push_back(std::string("settings.json: ") + name + " " + value.dump().substr(0, 40) +
                                   " is not one of its values; " + used + " is used");
    };
    if (const auto it = file.find("quality"); it != file.end()) {
        if (it->is_string() && quality_height(it->get_ref<const std::string&>()) > 0) {
            config.quality = it->get<std::string>();
        } else if (!(it->is_string() && it->get_ref<const std::string&>() == kAutoQuality)) {
            fell_back("quality", *it, kAutoQuality);
        }
    }
    if (const auto it = file.find("speed"); it != file.end()) {
        // Anything but a number becomes 0.0 and goes through the same comparison.
        const double speed = it->is_number() ? it->get<double>() : 0.0;
        const auto offered = std::find_if(std::begin(kSpeeds), std::end(kSpeeds), [&](std::uint32_t s) {
            // The file holds a factor and the list holds percents. A product such as 1.1 * 100 is
            // not exactly 110 in floating point, so equality would miss it; the margin is far
            // below one percent step.
            return std::abs(speed * 100.0 - static_cast<double>(s)) < 1e-6;
        });
        if (offered != std::end(kSpeeds)) {
            config.speed_percent = *offered;
        } else {
            fell_back("speed", *it, "1");
        }
    }
    if (const auto it = file.find("captions"); it != file.end()) {
        if (it->is_string() && is_language_code(it->get_ref<const std::string&>())) {
            config.captions = it->get<std::string>();
        } else if (!(it->is_string() && it->get_ref<const std::string&>() == kCaptionsOff)) {
            // As with quality, the "off" value written out is accepted silently and only other
            // values are noted.
            fell_back("captions", *it, kCaptionsOff);
        }
    }
    if (const auto it = file.find("language"); it != file.end()) {
        const auto language = it->is_string() ? language_of_code(it->get_ref<const std::string&>()) : std::nullopt;
        if (language) {
            config.language = *language;
        } else {
            fell_back("language", *it, language_code(kDefaultLanguage));
        }
    }
    read_segment_settings(file, config);
}

}  // namespace

std::string speed_factor_text(std::uint32_t speed_percent) {
    // 100 gives "1", 125 gives "1.25", 150 gives "1.5" and 105 gives "1.05".
    std::string factor = std::to_string(speed_percent / 100);
    if (const std::uint32_t rest = speed_percent % 100; rest != 0) {
        // A remainder below 10 needs its leading zero, or 105 would read as 1.5; a remainder that
        // ends in 0 loses that zero, so 50 becomes "5".
        factor += "." + std::string(rest < 10 ? "0" : "") + std::to_string(rest % 10 == 0 ? rest / 10 : rest);
    }
    return factor;
}

std::string speed_label(std::uint32_t speed_percent) { return speed_factor_text(speed_percent) + "x"; }

PlayerSettings player_settings(const AppConfig& config) {
    // The language is passed only when it differs from the default; an empty one stands for the
    // default.
    return PlayerSettings{config.quality, config.speed_percent, config.captions,
                          config.language != kDefaultLanguage ? std::optional<Language>(config.language) : std::nullopt,
                          config.segments};
}

std::uint32_t quality_height(std::string_view quality) {
    for (const char* q : kQualities) {
        // stoul reads the leading digits and throws when there are none, so each entry of
        // kQualities must begin with its height.
        if (quality == q) return static_cast<std::uint32_t>(std::stoul(q));
    }
    // 0 means the text is not in the list; read_player_settings relies on it to refuse a value.
    return 0;
}

bool is_language_code(std::string_view code) {
    const auto letters = [](std::string_view part, std::size_t least, std::size_t most, bool digits) {
        return part.size() >= least && part.size() <= most && std::all_of(part.begin(), part.end(), [&](char c) {
                   return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (digits && c >= '0' && c <= '9');
               });
    };
    // Without a dash the position is npos, so substr takes the whole code and the loop below does
    // not run. The first part is letters only.
    const std::size_t dash = code.find('-');
    if (!letters(code.substr(0, dash), 2, 3, false)) return false;
    for (std::size_t at = dash; at != std::string_view::npos;) {
        const std::size_t next = code.find('-', at + 1);
        // "pt-BR" has its dash at 2 and no second one, so the part is "BR" and the loop ends.
        // "en-" gives an empty part, which is below the least length of 2 and is refused.
        if (!letters(code.substr(at + 1, next == std::string_view::npos ? next : next - at - 1), 2, 8, true)) {
            return false;
        }
        at = next;
    }
    // The limit is on the whole code, dashes included.
    return code.size() <= 35;
}

std::string serialize_config(const AppConfig& config) {
    OrderedJson o = OrderedJson::object();
    o["region"] = config.region;
    // A limit of 0 means none and is left out.
    if (config.download_limit_gb != 0) o["download_limit_gb"] = config.download_limit_gb;
    // Each written only when it is not the default, so a file without them
    // reads as before.
    if (config.quality != kAutoQuality) o["quality"] = config.quality;
    // Written as the factor, so 125 becomes 1.25; read_player_settings turns it back into percent.
    if (config.speed_percent != 100) o["speed"] = config.speed_percent / 100.0;
    if (config.captions != kCaptionsOff) o["captions"] = config.captions;
    if (config.phone_remote) o["phone_remote"] = true;
    if (config.language != kDefaultLanguage) o["language"] = language_code(config.language);
    // One changed group, or one unknown member, writes out every category of every group, those at
    // their default included.
    if (config.segments != SegmentSettings{} || !config.segments_others.empty()) {
        OrderedJson segments = OrderedJson::object();
        for (std::size_t g = 0; g < kSegmentGroups.size(); ++g) {
            for (const char* c : kSegmentGroups[g].categories) {
                // A group may leave places in its category list null; they name nothing.
                if (c) segments[c] = segment_action_name(config.segments.actions[g]);
            }
        }
        for (const auto& [name, value] : config.segments_others.items()) {
            if (!segments.contains(name)) segments[name] = value;
        }
        o["segments"] = std::move(segments);
    }
    if (config.others.is_object()) {
        for (const auto& [name, value] : config.others.items()) {
            // A known setting missing from `o` was left out because it is at its default, so a
            // copy of it in `others` must not bring an older value back.
            if (!o.contains(name) && !is_known_setting(name)) o[name] = value;
        }
    }
    return dump_json(o, 2);
}

std::string serialize_videos(const std::vector<VideoItem>& videos, JsonStyle style) {
    OrderedJson a = OrderedJson::array();
    for (const auto& v : videos) a.push_back(video_to_json(v));
    // Only the layout depends on the style; the members and their order are the same in both.
    return dump_json(a, style == JsonStyle::Indented ? 2 : -1);
}

std::string serialize_history(const std::vector<WatchEntry>& entries) {
    OrderedJson a = OrderedJson::array();
    for (const auto& e : entries) {
        OrderedJson o = OrderedJson::object();
        o["id"] = e.id;
        o["title"] = e.title;
        o["author"] = e.author;
        o["position"] = e.position;
        o["total"] = e.total;
        // The optional rest of the card, each text written only when there is one. read_watch
        // gives "" for a missing member, so nothing changes between a save and a load.
        const std::pair<const char*, const std::string*> card[] = {{"views", &e.views},
                                                                   {"duration", &e.duration},
                                                                   {"thumbnail_url", &e.thumbnail_url},
                                                                   {"channel_id", &e.channel_id}};
        for (const auto& [key, text] : card) {
            if (!text->empty()) o[key] = *text;
        }
        // Comes last, so the entry's own fields are already there to take precedence.
        write_unknown_members(o, e.others);
        a.push_back(std::move(o));
    }
    return dump_json(a, 2);
}

std::string serialize_channels(const std::vector<Channel>& channels) {
    OrderedJson a = OrderedJson::array();
    for (const auto& c : channels) {
        OrderedJson o = OrderedJson::object();
        o["id"] = c.id;
        o["name"] = c.name;
        write_unknown_members(o, c.others);
        a.push_back(std::move(o));
    }
    return dump_json(a, 2);
}

std::string serialize_searches(const std::vector<std::string>& queries) {
    OrderedJson a = OrderedJson::array();
    // The inner braces, a name and a value, make an object with the one member "query". Only the
    // query text is held in memory, so other members of a search entry are not written back.
    for (const auto& q : queries) a.push_back(OrderedJson{{"query", q}});
    return dump_json(a, 2);
}

std::optional<AppConfig> parse_config(std::string_view text) {
    static constexpr std::array<const char*, 1> kKeys = {"region"};
    // Depth 0, because the whole file is one record. A known setting given twice, or a text that
    // is not JSON, makes the file unusable here.
    auto parsed = read_record_json(text, 0, kSettingKeys);
    if (!parsed) return std::nullopt;
    // The region is the one required member. A file that is an array of exactly one text also
    // passes, and that text is the region.
    auto fields = read_fields(*parsed, kKeys);
    if (!fields) return std::nullopt;
    AppConfig config;
    config.region = std::move((*fields)[0]);
    // The members it does not know, in the file's order.
    if (auto ordered = OrderedJson::parse(text, nullptr, false); ordered.is_object()) {
        read_player_settings(ordered, config);
        for (auto& [name, value] : ordered.items()) {
            if (!is_known_setting(name)) config.others[name] = std::move(value);
        }
    }
    if (parsed->is_object()) {
        if (const auto remote = parsed->find("phone_remote"); remote != parsed->end()) {
            // Only a plain true turns it on; a text such as "true" leaves it off and is noted
            // below.
            config.phone_remote = remote->is_boolean() && remote->get<bool>();
            if (!remote->is_boolean()) {
                config.fallbacks.push_back("settings.json: phone_remote " + remote->dump().substr(0, 40) +
                                           " is not one of its values; false is used");
            }
        }
        const auto limit = parsed->find("download_limit_gb");
        // A limit that is negative, fractional or not among those offered is passed over without a
        // note, and the default stays.
        if (limit != parsed->end() && limit->is_number_unsigned()) {
            const auto gb = limit->get<std::uint64_t>();
            if (std::find(std::begin(kDownloadLimits), std::end(kDownloadLimits), gb) != std::end(kDownloadLimits)) {
                // The cast loses nothing, because the value was found in the list while still 64
                // bits wide.
                config.download_limit_gb = static_cast<std::uint32_t>(gb);
            }
        }
    }
    return config;
}

namespace {

// Has "published" where the list for plain videos has "kind", so parse_feed_videos reads no kind
// and the video keeps its default one.
constexpr std::array<const char*, 8> kFeedVideoKeys = {"id",       "title",         "author",     "views",
                                                       "duration", "thumbnail_url", "channel_id", "published"};

}  // namespace

std::string serialize_feed_videos(const std::vector<FeedVideo>& videos) {
    OrderedJson a = OrderedJson::array();
    for (const auto& v : videos) {
        OrderedJson o = video_to_json(v.video);
        // Always written, even when empty, unlike the optional members of the video.
        o["published"] = v.published;
        a.push_back(std::move(o));
    }
    return dump_json(a, -1);
}

std::optional<std::vector<FeedVideo>> parse_feed_videos(std::string_view text) {
    return read_list<FeedVideo>(text, kFeedVideoKeys, [](const Json& element) -> std::optional<FeedVideo> {
        // Refused before read_fields, which would otherwise accept an array of six texts as a
        // video.
        if (!element.is_object()) return std::nullopt;
        auto f = read_fields(element, kVideoKeys);
        if (!f) return std::nullopt;
        auto& s = *f;
        return FeedVideo{VideoItem{std::move(s[0]), std::move(s[1]), std::move(s[2]), std::move(s[3]), std::move(s[4]),
                                   std::move(s[5]), optional_text(element, "channel_id")},
                         optional_text(element, "published")};
    });
}

namespace {

std::optional<VideoItem> read_video(const Json& element) {
    auto f = read_fields(element, kVideoKeys);
    if (!f) return std::nullopt;
    auto& s = *f;
    VideoItem v{std::move(s[0]),
                std::move(s[1]),
                std::move(s[2]),
                std::move(s[3]),
                std::move(s[4]),
                std::move(s[5]),
                optional_text(element, "channel_id")};
    const std::string kind = optional_text(element, "kind");
    if (kind == "playlist") v.kind = VideoItem::Kind::Playlist;
    // A channel entry needs an id of the right shape; otherwise the record is still read, but with
    // the default kind. The same goes for any kind not named here.
    if (kind == "channel" && is_channel_id(v.id)) v.kind = VideoItem::Kind::Channel;
    // The list includes "channel_id" and "kind", as both are handled above and video_to_json
    // writes them itself.
    v.others = unknown_members(element, kVideoReadKeys);
    return v;
}

}  // namespace

std::optional<VideoItem> read_video_record(const Json& element) { return read_video(element); }

std::optional<std::vector<VideoItem>> parse_videos(std::string_view text) {
    // All or nothing: one bad video makes the whole text unusable. read_videos_by_entry is the
    // form that keeps the good ones.
    return read_list<VideoItem>(text, kVideoReadKeys, read_video);
}

std::optional<VideosRead> read_videos_by_entry(std::string_view text) {
    // No bound is given, so an entry is damaged only when it breaks the rules, not because of its
    // place in the list.
    auto read = read_entries<VideoItem>(text, read_video);
    if (!read) return std::nullopt;
    return VideosRead{std::move(read->entries), std::move(read->damaged)};
}

std::optional<WatchEntry> read_watch_record(const Json& element) { return read_watch(element); }

std::optional<Channel> read_channel_record(const Json& element) {
    auto f = read_fields(element, kChannelKeys);
    if (!f) return std::nullopt;
    // An array of two texts is accepted as well, and then there are no unknown members.
    return Channel{std::move((*f)[0]), std::move((*f)[1]), unknown_members(element, kChannelKeys)};
}

std::optional<std::string> read_search_record(const Json& element) {
    static constexpr std::array<const char*, 1> kKeys = {"query"};
    auto f = read_fields(element, kKeys);
    if (!f) return std::nullopt;
    return std::move((*f)[0]);
}

std::optional<std::vector<WatchEntry>> parse_history(std::string_view text) {
    // The key list is the longer one, so that the optional card members survive RecordReader and
    // reach read_watch.
    return read_list<WatchEntry>(text, kWatchReadKeys, read_watch);
}

std::optional<std::vector<Channel>> parse_channels(std::string_view text) {
    return read_list<Channel>(text, kChannelKeys, read_channel_record);
}

std::optional<std::vector<std::string>> parse_searches(std::string_view text) {
    static constexpr std::array<const char*, 1> kKeys = {"query"};
    return read_list<std::string>(text, kKeys, read_search_record);
}

namespace {

// Must stay in the order of DownloadEntry::State: read_download casts a place in this list to a
// state, and download_state_name goes the other way.
constexpr std::array<const char*, 5> kStateNames = {"queued", "downloading", "paused", "failed", "done"};
// Matched by place with the arrays of counters in read_download and serialize_downloads, so the
// three change together.
constexpr std::array<const char*, 4> kDownloadNumbers = {"video_done", "video_length", "audio_done", "audio_length"};
// Everything read_download looks at. It is both the filter for parse_downloads and the list of
// names that are not kept as unknown, so a new field has to be added here.
constexpr std::array<const char*, 15> kDownloadKeys = {
    "id",     "title",   "author",     "views",        "duration",   "thumbnail_url", "channel_id", "state",
    "reason", "seconds", "video_done", "video_length", "audio_done", "audio_length",  "file_size"};

std::optional<std::uint64_t> whole_number(const Json& j) {
    // Unlike whole_seconds this keeps all 64 bits and cuts nothing, as byte counts can pass
    // 4294967295.
    if (j.is_number_unsigned()) return j.get<Json::number_unsigned_t>();
    if (j.is_number_integer() && j.get<Json::number_integer_t>() >= 0) {
        return static_cast<std::uint64_t>(j.get<Json::number_integer_t>());
    }
    return std::nullopt;
}

std::optional<DownloadEntry> read_download(const Json& j) {
    // Without this an array of six texts would pass read_fields, and the lookups by name below
    // need an object.
    if (!j.is_object()) return std::nullopt;
    auto texts = read_fields(j, kVideoKeys);
    if (!texts) return std::nullopt;
    auto& t = *texts;
    DownloadEntry e;
    e.video = {std::move(t[0]),
               std::move(t[1]),
               std::move(t[2]),
               std::move(t[3]),
               std::move(t[4]),
               std::move(t[5]),
               optional_text(j, "channel_id")};
    const auto state = j.find("state");
    const auto reason = j.find("reason");
    // The reason must be there as a text even when it is empty; serialize_downloads writes it for
    // every entry.
    if (state == j.end() || !state->is_string() || reason == j.end() || !reason->is_string()) return std::nullopt;
    const auto named = std::find(kStateNames.begin(), kStateNames.end(), state->get<std::string>());
    if (named == kStateNames.end()) return std::nullopt;
    // The place in the list is the state: "paused" is at 2 and becomes the state with the value 2.
    // A name not in the list has been refused above.
    e.state = static_cast<DownloadEntry::State>(named - kStateNames.begin());
    e.reason = reason->get<std::string>();
    const auto seconds = j.find("seconds");
    // A missing member and an unusable one both come out empty and refuse the entry.
    const auto s = seconds == j.end() ? std::nullopt : whole_seconds(*seconds);
    if (!s) return std::nullopt;
    e.seconds = *s;
    std::uint64_t* numbers[] = {&e.video_done, &e.video_length, &e.audio_done, &e.audio_length};
    for (std::size_t i = 0; i < kDownloadNumbers.size(); ++i) {
        const auto it = j.find(kDownloadNumbers[i]);
        const auto n = it == j.end() ? std::nullopt : whole_number(*it);
        if (!n) return std::nullopt;
        *numbers[i] = *n;
    }
    if (const auto size = j.find("file_size"); size != j.end()) {
        const auto n = whole_number(*size);
        // The size may be missing, but one that is present and not a whole number refuses the
        // entry, unlike an optional text, which just reads as "".
        if (!n) return std::nullopt;
        e.file_size = *n;
    }
    // The entry has no place of its own for unknown members, so they ride in its video;
    // serialize_downloads takes them from there.
    e.video.others = unknown_members(j, kDownloadKeys);
    return e;
}

}  // namespace

// There is no range check, so the state must be one of the five named.
const char* download_state_name(DownloadEntry::State state) { return kStateNames[static_cast<std::size_t>(state)]; }

std::string serialize_downloads(const std::vector<DownloadEntry>& entries) {
    OrderedJson a = OrderedJson::array();
    for (const auto& e : entries) {
        VideoItem card = e.video;
        // Emptied on the copy only, so that video_to_json does not write the unknown members ahead
        // of the download's own fields; they are added at the end from the original entry.
        card.others = nullptr;
        OrderedJson o = video_to_json(card);
        o["state"] = download_state_name(e.state);
        o["reason"] = e.reason;
        o["seconds"] = e.seconds;
        const std::uint64_t numbers[] = {e.video_done, e.video_length, e.audio_done, e.audio_length};
        for (std::size_t i = 0; i < kDownloadNumbers.size(); ++i) o[kDownloadNumbers[i]] = numbers[i];
        // Written only when above 0; read_download accepts an entry without it.
        if (e.file_size > 0) o["file_size"] = e.file_size;
        write_unknown_members(o, e.video.others);
        a.push_back(std::move(o));
    }
    return dump_json(a, 2);
}

std::optional<std::vector<DownloadEntry>> parse_downloads(std::string_view text) {
    // Strict as a whole: one bad entry gives nothing. read_downloads returns the good entries and
    // the text of the damaged ones instead.
    return read_list<DownloadEntry>(text, kDownloadKeys, read_download);
}

std::optional<DownloadEntry> read_download_record(const Json& element) { return read_download(element); }

std::optional<DownloadsRead> read_downloads(std::string_view text) {
    auto read = read_entries<DownloadEntry>(text, read_download);
    // Nothing only when the text is not a list at all; a list whose every entry is damaged still
    // gives a result, with no entries.
    if (!read) return std::nullopt;
    return DownloadsRead{std::move(read->entries), std::move(read->damaged)};
}

}  // namespace mirabel
