// The text members of InnerTube answers, in their three shapes: runs
// (joined), simpleText, or a view model's content.
#pragma once

#include <string>

#include "base/json.hpp"

namespace mirabel {

// The text a field holds: its runs' texts joined, else its simpleText, else
// its content; "" for anything else.
std::string text_of(const Json& field);

// The string member `name` of an object, or "".
std::string string_at(const Json& object, const char* name);

}  // namespace mirabel
