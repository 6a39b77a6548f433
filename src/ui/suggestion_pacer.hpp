// When the search dialog asks for suggestions: once the text has rested
// for 300 ms, never while an earlier request is still out (typing quickly
// costs at most one request per pause), and not again for the text last
// asked. Pure: the caller passes the time.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "base/machine.hpp"

namespace mirabel {

inline constexpr auto kSuggestionRest = std::chrono::milliseconds(300);

class SuggestionPacer {
public:
    using TimePoint = Machine::Clock::time_point;

    // The text to ask for now, if any. `text` is the search text while the
    // dialog is open, "" otherwise (nothing is asked for an empty text).
    std::optional<std::string> poll(const std::string& text, TimePoint now);
    // The request that poll started has its answer.
    void answered() { waiting_ = false; }

private:
    std::string text_;
    TimePoint changed_{};
    std::string asked_;
    bool waiting_ = false;
};

}  // namespace mirabel
