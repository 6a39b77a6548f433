// The desktop simulator's window: shows the back buffer and turns keyboard
// keys into buttons (arrows, Enter/space = A, Escape = Menu, and the letters
// of the terminal map). Exists only in the desktop build when a display is
// available; it is never required.
#pragma once

#include <cstdint>
#include <memory>

namespace mirabel {

class SimWindow {
public:
    virtual ~SimWindow() = default;
    // Copies the frame; the window thread shows it at its next refresh.
    virtual void show(const std::uint32_t* pixels, unsigned width, unsigned height) = 0;
};

// A window when this build has one and DISPLAY or WAYLAND_DISPLAY is set;
// null otherwise.
std::unique_ptr<SimWindow> open_sim_window(unsigned width, unsigned height);

}  // namespace mirabel
