/*
 * Runs parse_json_text over a table of hostile and borderline texts, checking only whether each is
 * accepted or comes back as an error result. A second test reads the value a repeated key ends up
 * with.
 */
#include "base/json.hpp"

#include <gtest/gtest.h>

namespace mirabel {
namespace {

// Gives depth opening brackets, then as many closing ones: nested(2) is "[[]]". 128 and 129
// therefore sit on either side of the default limit.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonParse, RefusesHostileInputWithoutThrowing) {
    struct Case {
        const char* name;
        std::string text;
        JsonLimits limits;
        bool ok;
    };
    // The explicit lengths 4 and 15 keep the NUL bytes: without them the volume case would stop
    // after 12 characters, as a valid object.
    const std::vector<Case> cases = {
        {"depth at the limit", nested(128), {}, true},
        {"one level too deep", nested(129), {}, false},
        {"very deep", nested(100000), {}, false},
        {"deep objects", std::string(200, '{'), {}, false},
        {"repeated key allowed for answers", R"({"a":1,"a":2})", {}, true},
        {"truncated", R"({"a":[1,2)", {}, false},
        {"binary garbage", std::string("\x00\xff\xfe\x01", 4), {}, false},
        {"trailing text", "{} {}", {}, false},
        {"lone surrogate escape", R"(["\ud800"])", {}, false},
        {"number overflow", "[1e400]", {}, false},
        {"byte-order mark", "\xEF\xBB\xBF{}", {}, false},
        {"NUL and more text after the value", std::string("{\"volume\":5}\0{x", 15), {}, false},
        {"escaped NUL inside a string", R"(["a\u0000b"])", {}, true},
    };
    for (const auto& c : cases) {
        auto r = parse_json_text(c.text, c.limits);
        EXPECT_EQ(r.ok(), c.ok) << c.name << (r.ok() ? "" : ": " + r.error().message);
    }
}

TEST(JsonParse, LastRepeatedKeyWinsWhenAllowed) {
    auto r = parse_json_text(R"({"a":1,"a":2})");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["a"], 2);
}

}  // namespace
}  // namespace mirabel
