// What the grid's buttons do: move the selection and page, switch
// category, keep favourites, open the dialogs, play (handing the main
// thread to the player until the session ends) and control background
// audio.
#pragma once

#include "input/button.hpp"
#include "ui/screens.hpp"

namespace mirabel {

void handle_grid_button(ScreenContext& ctx, Button b);

}  // namespace mirabel
