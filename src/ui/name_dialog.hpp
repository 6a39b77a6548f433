// The name dialog: a playlist's name typed on the search dialog's keyboard,
// for a new playlist (Save to playlist's New playlist: the video is saved
// to it) or a renamed one. A types, X erases, Y types a space; the last
// row's [SAVE] or Start saves (an empty name closes the dialog); B or Menu
// cancels. A name that cannot be taken is said and the dialog stays.
#pragma once

#include <string>

#include "graphics/painter.hpp"
#include "input/button.hpp"
#include "ui/screens.hpp"

namespace mirabel {

void open_new_playlist_dialog(AppState& state, const VideoItem& video);
void open_rename_dialog(AppState& state, std::size_t place, const std::string& name);
void handle_naming_button(ScreenContext& ctx, Button b);
void draw_naming_dialog(Painter& p, const AppState& state);

}  // namespace mirabel
