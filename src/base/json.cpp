/*
 * Turns text into a JSON tree under limits, and trees back into text. A parse refuses a leading
 * byte-order mark and NUL bytes, then lets nlohmann's parser send its events to a builder that
 * hangs each value in the tree. The builder adds up estimated heap costs before it makes the
 * values, and a false from one of its handlers ends the parse with the first message kept. The
 * cost measurement runs the same builder without a memory bound, so both count alike.
 */
#include "base/json.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace mirabel {

namespace {

// A DOM builder for nlohmann's SAX parser that also enforces the depth limit
// and, optionally, refuses repeated keys.
class StrictDomBuilder {
public:
    // Both references must outlive the builder: the tree grows directly in the caller's root.
    StrictDomBuilder(Json& root, const JsonLimits& limits, std::size_t budget)
        : root_(root), limits_(limits), budget_(budget) {}

    bool null() { return put(nullptr); }
    bool boolean(bool v) { return put(v); }
    bool number_integer(Json::number_integer_t v) { return put(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(v); }
    bool number_float(Json::number_float_t v, const std::string&) { return put(v); }
    bool string(std::string& v) {
        // Only the string's own blocks are charged here; put adds the slot when the parent is an
        // array. A 20-byte string in an array costs 48 + 32 here and 32 there, 112 in all.
        if (!charge(kStringBlock + heap_block(v.size()))) return false;
        return put(std::move(v));
    }
    bool binary(Json::binary_t&) { return fail("binary values are not JSON"); }

    bool start_object(std::size_t) { return open(Json::value_t::object); }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(std::string& k) {
        Json& object = *stack_.back();
        // This must come before object[k] below, which creates a missing member and would make
        // every key look repeated.
        if (limits_.refuse_repeated_keys && object.contains(k)) return fail("the key \"" + k + "\" given twice");
        if (!charge(kMemberNode + heap_block(k.size()))) return false;
        // The member starts as null and the next value event fills it. One pointer is enough for
        // nested objects, because opening the inner object uses it up before any inner key
        // replaces it. A repeated key finds the existing member, so the later value overwrites it,
        // though its cost is charged again.
        pending_ = &object[k];
        return true;
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& ex) {
        return fail(ex.what());
    }

    const std::string& error() const { return error_; }
    std::size_t spent() const { return spent_; }

private:
    // What the values cost on the heap with glibc's allocator (16-byte
    // chunks, 8 bytes of head): an array's slot, twice its 16 bytes for the
    // vector's growth; an object member's tree node (key, value, links); the
    // block a string value or an object or array value holds; the buffer of
    // a text longer than the 15 bytes a string keeps in itself.
    static constexpr std::size_t kArraySlot = 32;
    static constexpr std::size_t kMemberNode = 96;
    static constexpr std::size_t kStringBlock = 48;
    static constexpr std::size_t kObjectBlock = 64;
    static constexpr std::size_t kArrayBlock = 32;
    // The text, its final NUL and the 8-byte head, rounded up to 16: length 15 costs 0, length 16
    // gives 40 / 16 * 16 = 32.
    static std::size_t heap_block(std::size_t length) { return length <= 15 ? 0 : (length + 1 + 8 + 15) / 16 * 16; }

    // Reaching the budget exactly still passes; only going over it fails.
    bool charge(std::size_t cost) {
        spent_ += cost;
        if (spent_ <= budget_) return true;
        return fail("the answer would take more than " + std::to_string(budget_ / 1024) + " KiB as a tree");
    }
    template <class V>
    Json* insert(V&& v) {
        if (stack_.empty()) {
            root_ = Json(std::forward<V>(v));
            return &root_;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            // Growth may move the array's elements, but no pointer in stack_ goes stale: only the
            // innermost open container takes values, so the elements that move are already closed.
            parent.push_back(Json(std::forward<V>(v)));
            return &parent.back();
        }
        *pending_ = Json(std::forward<V>(v));
        return pending_;
    }

    template <class V>
    bool put(V&& v) {
        // An object member's place was paid for in key, and a root value has no slot to pay for.
        if (!stack_.empty() && stack_.back()->is_array() && !charge(kArraySlot)) return false;
        insert(std::forward<V>(v));
        return true;
    }

    bool open(Json::value_t type) {
        // The stack holds the containers still open, so with max_depth 128 the 128th level opens
        // and the 129th is refused.
        if (stack_.size() >= limits_.max_depth) {
            return fail("nesting deeper than " + std::to_string(limits_.max_depth) + " levels");
        }
        if (!charge(type == Json::value_t::object ? kObjectBlock : kArrayBlock)) return false;
        if (!stack_.empty() && stack_.back()->is_array() && !charge(kArraySlot)) return false;
        // The type alone makes an empty container; its address stays on the stack until the
        // matching end event.
        stack_.push_back(insert(type));
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }

    bool fail(std::string message) {
        if (error_.empty()) error_ = std::move(message);
        return false;
    }

    Json& root_;
    const JsonLimits& limits_;
    std::size_t budget_;
    std::size_t spent_ = 0;
    std::vector<Json*> stack_;
    Json* pending_ = nullptr;
    std::string error_;
};

}  // namespace

bool json_text_acceptable(std::string_view text) {
    return !text.starts_with("\xEF\xBB\xBF") && text.find('\0') == std::string_view::npos;
}

Result<Json> parse_json_text(std::string_view text, const JsonLimits& limits) {
    if (text.starts_with("\xEF\xBB\xBF")) return Error{"JSON: a byte-order mark before the value"};
    if (text.find('\0') != std::string_view::npos) return Error{"JSON: a NUL byte in the text"};
    Json root;
    // With a ratio of 8, a 10 KiB text would get 80 KiB and is raised to the 1 MiB floor, while a
    // 1 MiB text gets 8 MiB.
    const std::size_t budget =
        limits.max_memory_ratio == 0 ? SIZE_MAX : std::max(kJsonMemoryFloor, text.size() * limits.max_memory_ratio);
    StrictDomBuilder builder(root, limits, budget);
    bool ok = false;
    try {
        ok = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json,
                             /*strict=*/true);
    } catch (const std::exception& e) {
        // Only allocation failures can get here; treat them as bad input.
        return Error{std::string("JSON: ") + e.what()};
    }
    if (!ok) {
        return Error{"JSON: " + (builder.error().empty() ? std::string("parse failed") : builder.error())};
    }
    return root;
}

// The parse result is ignored: malformed text, or nesting past the default depth, gives the cost
// counted up to where the parse stopped.
std::size_t json_tree_cost(std::string_view text) {
    Json root;
    const JsonLimits limits;
    StrictDomBuilder builder(root, limits, SIZE_MAX);
    try {
        (void)Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, /*strict=*/true);
    } catch (const std::exception&) {
        return SIZE_MAX;
    }
    return builder.spent();
}

std::string dump_json(const OrderedJson& value, int indent) {
    // The replace handler matters: nlohmann's default one throws on invalid UTF-8.
    return value.dump(indent, ' ', /*ensure_ascii=*/false, OrderedJson::error_handler_t::replace);
}

std::string dump_json(const Json& value, int indent) {
    return value.dump(indent, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

// The result points into `value` and lives no longer than it does. With no names it is `value`
// itself, and a member holding JSON null gives a non-null pointer.
const Json* member_path(const Json& value, std::initializer_list<const char*> names) {
    const Json* at = &value;
    for (const char* name : names) {
        if (!at->is_object()) return nullptr;
        const auto it = at->find(name);
        if (it == at->end()) return nullptr;
        at = &*it;
    }
    return at;
}

}  // namespace mirabel
