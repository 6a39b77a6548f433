#include "main/program_services.hpp"

#include "core/revision.hpp"
#include "ui/screens.hpp"
#include "updater/check.hpp"
#include "updater/install.hpp"
#include "youtube/search.hpp"
#include "youtube/thumbnail_fetch.hpp"

namespace mirabel {

std::vector<VideoItem> ProgramServices::fetch_videos(const std::string& query) {
    return mirabel::fetch_videos(shared_, query);
}

std::vector<VideoItem> ProgramServices::fetch_more_videos(const std::string& query) {
    return mirabel::fetch_more_videos(shared_, query);
}

SessionResult ProgramServices::play_video(const VideoItem& video, std::uint32_t start) {
    return mirabel::play_video(player_, video, start);
}

Result<UpdateInfo> ProgramServices::check_for_update() { return mirabel::check_for_update(kProgramVersion); }

Status ProgramServices::install_update(const std::string& download_url) {
    return mirabel::install_update(download_url);
}

void ProgramServices::request_thumbnail(const std::string& url) { (void)mirabel::request_thumbnail(shared_, url); }

void ProgramServices::redraw(const AppState& state) {
    draw_screen(text_, state, shared_);
    text_.target().present();
}

}  // namespace mirabel
