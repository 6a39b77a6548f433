// Strict JSON reading shared by the record files and the network answers.
// nlohmann's default `json` keeps object members in ascending byte order;
// writers that need a fixed member order use `ordered_json`.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mirabel {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

struct JsonLimits {
    // Deeper documents are refused before they are built, so hostile input
    // cannot exhaust the stack of any later recursive walk.
    std::size_t max_depth = 128;
    // A key given twice in one object is an error (else the last value stays).
    bool refuse_repeated_keys = false;
    // With a ratio, the tree may take at most that many times the text's
    // size in memory (and at least kJsonMemoryFloor): the parse counts what
    // each value it builds costs (its slot, its object member, its heap
    // blocks with the allocator's overhead) and gives up past the bound, so
    // that the shape of an answer (a text of empty objects costs some 30
    // times its size as a tree) cannot take the memory its size alone would
    // not. 0: no bound (the record files, bounded by their size).
    std::size_t max_memory_ratio = 0;
};
inline constexpr std::size_t kJsonMemoryFloor = 1024 * 1024;

// What a parse of `text` would build, by the count above (for the bound's
// figures; the parse itself stops at the bound).
std::size_t json_tree_cost(std::string_view text);

// False for bytes no JSON text may hold where the parser would not see
// them: a leading byte-order mark (which the parser skips) and a NUL byte
// (at which it stops reading). A NUL inside a string is written \u0000.
bool json_text_acceptable(std::string_view text);

// Parses exactly one JSON value, optionally surrounded by white space. Invalid
// UTF-8, trailing text and too deep nesting are errors; of a repeated key
// the last value stays unless the limits refuse it. Never throws.
Result<Json> parse_json_text(std::string_view text, const JsonLimits& limits = {});

// Serialises with the record files' escaping: quotation mark and reverse
// solidus escaped, control characters as \b \t \n \f \r or \u00xx, every
// other character as raw UTF-8 (invalid bytes become U+FFFD).
// indent < 0 gives the compact style, otherwise that many spaces per level.
std::string dump_json(const OrderedJson& value, int indent);
std::string dump_json(const Json& value, int indent);

// The member reached through the objects named in turn ("a", "b": value.a.b),
// or null when one of them is missing or not an object.
const Json* member_path(const Json& value, std::initializer_list<const char*> names);

}  // namespace mirabel
