#include "player/features/details_row.hpp"

namespace mirabel {

std::vector<FeatureRow> DetailsRow::menu_rows(const NowPlaying& /*now*/) {
    return {{"Details", "", {}, [](std::size_t, const NowPlaying&) -> std::optional<PlayerCommand> {
                 return PlayerCommand{PlayerCommand::Kind::Details};
             }}};
}

}  // namespace mirabel
