/*
 * Hands out a text once it has rested, then returns nothing from poll until answered has been
 * called.
 */
#include "ui/suggestion_pacer.hpp"

namespace mirabel {

std::optional<std::string> SuggestionPacer::poll(const std::string& text, TimePoint now) {
    if (text != text_) {
        text_ = text;
        changed_ = now;
    }
    if (text_.empty() || waiting_ || text_ == asked_ || now - changed_ < kSuggestionRest) return std::nullopt;
    asked_ = text_;
    waiting_ = true;
    return text_;
}

}  // namespace mirabel
