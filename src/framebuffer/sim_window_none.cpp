/*
 * Implements the window opener for builds without a window by returning null.
 */
#include "framebuffer/sim_window.hpp"

namespace mirabel {

std::unique_ptr<SimWindow> open_sim_window(unsigned, unsigned) { return nullptr; }

}  // namespace mirabel
