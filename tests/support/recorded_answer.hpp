// The recorded answers of the service, read in place for the readers'
// tests (which skip when the recordings are absent).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/file_io.hpp"
#include "base/json.hpp"
#include "test_util.hpp"
#include "youtube/curl.hpp"

namespace mirabel::test {

// The JSON of a file under the recordings' innertube folder; a test fails
// when it cannot be read or parsed.
inline Json recorded_answer(const std::string& name) {
    auto text = read_file(fixtures_dir() + "/innertube/" + name, SIZE_MAX);
    EXPECT_TRUE(text) << name;
    auto j = parse_json_bytes(text ? *text : "");
    EXPECT_TRUE(j) << name;
    return j ? *j : Json();
}

}  // namespace mirabel::test
