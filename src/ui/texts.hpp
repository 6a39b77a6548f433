// The screens' texts in both interface languages (core/language.hpp), for
// the texts the settings' language picks.
#pragma once

#include <string>

#include "core/language.hpp"

namespace mirabel::texts {

inline constexpr Localized kOffline{"Offline: showing saved picks", "Ngoại tuyến: đang hiện các video đã lưu"};
inline constexpr Localized kPlaylistNeedsName{"A playlist needs a name", "Danh sách phát cần có tên"};
inline constexpr Localized kHistoryUndo{"Removed from history (Y to undo)", "Đã xóa khỏi lịch sử (Y để hoàn tác)"};

// The brackets pick the literal first, so that + then joins it to a std::string; both languages
// share the closing quote. The query "cat" gives "No videos found for 'cat'".
inline std::string no_videos_found(Language l, const std::string& query) {
    return (l == Language::Vietnamese ? "Không tìm thấy video cho '" : "No videos found for '") + query + "'";
}
// Each language has its whole sentence here, because the name stands in the middle and the undo
// hint after it differs too.
inline std::string unsubscribed(Language l, const std::string& name) {
    return l == Language::Vietnamese ? "Đã hủy đăng ký " + name + " (Y để hoàn tác)"
                                     : "Unsubscribed from " + name + " (Y to undo)";
}
inline std::string subscribed(Language l, const std::string& name) {
    return (l == Language::Vietnamese ? "Đã đăng ký " : "Subscribed to ") + name;
}

}  // namespace mirabel::texts
