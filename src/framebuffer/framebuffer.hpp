// The back buffer and the Linux framebuffer device it is presented on.
//
// Pixels are 32-bit 0xAARRGGBB values stored little-endian (B, G, R, A in
// memory), the device's BGRA layout; rows follow each other without padding.
// One instance, owned and used by the main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "core/device_profile.hpp"
#include "framebuffer/fb_device.hpp"
#include "framebuffer/sim_window.hpp"

namespace mirabel {

inline constexpr std::uint32_t kInitialPixel = 0xFF0F0F0F;

class Framebuffer {
public:
    // Never fails: an unusable device gives a simulator-mode instance (with a
    // window on a desktop that has a display).
    static Framebuffer open();
    // Steps that follow opening the device: pan reset, geometry, mapping.
    static Framebuffer open_device(std::unique_ptr<FbDevice> device, DeviceProfile profile);
    // Simulator mode with the profile's fallback geometry; prints the notice.
    static Framebuffer simulator(DeviceProfile profile, const std::string& reason);
    // A plain memory canvas of the given size, with no device and no notice.
    static Framebuffer in_memory(unsigned width, unsigned height);

    Framebuffer(Framebuffer&& other) noexcept;
    Framebuffer& operator=(Framebuffer&& other) noexcept;
    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;
    // Release: resets the pan, unmaps and closes the device.
    ~Framebuffer();

    // Copies the back buffer to the device at the origin, undoing any pan
    // another program left; in simulator mode it only feeds the window.
    void present();
    // The pan reset of present alone.
    void reset_pan();
    // Writes the back buffer as PNG (".png") or JPEG (".jpg", ".jpeg").
    Status save_image(const std::string& path) const;

    // The open device handle, or -1 in simulator mode.
    int fd() const;
    // The device's pan offsets; (0, 0) when they cannot be read or there is
    // no device.
    std::pair<std::uint32_t, std::uint32_t> device_pan() const;
    // Copies the picture shown on the device (the page at the given pan
    // offsets) into the back buffer; false when there is no mapping or the
    // page would lie past its end.
    bool capture_from_device(std::uint32_t pan_x, std::uint32_t pan_y);
    bool has_device() const { return device_ != nullptr; }
    // Simulator mode with a desktop window showing the frames.
    bool has_window() const { return window_ != nullptr; }
    // That window (null without one); its `show` may be called from any
    // thread (the simulator's picture comes from a reader's).
    SimWindow* window() const { return window_.get(); }

    std::vector<std::uint32_t> pixels;
    unsigned width = 0;
    unsigned height = 0;
    std::uint8_t* map = nullptr;  // the device memory, null in simulator mode
    std::size_t map_len = 0;
    std::uint32_t stride = 0;  // bytes from one device row to the next

private:
    Framebuffer() = default;
    void allocate();
    void release();

    std::unique_ptr<FbDevice> device_;
    std::unique_ptr<SimWindow> window_;
};

// Pure helpers of present and save_image, exposed for tests and benchmarks.

// Copies the frame into a mapping of `map_len` bytes whose rows are `stride`
// bytes apart; never writes past map_len and never writes row padding.
void copy_frame(const std::uint32_t* pixels, unsigned width, unsigned height, std::uint8_t* map, std::size_t map_len,
                std::uint32_t stride);

// Encodes 0xAARRGGBB pixels as PNG or JPEG chosen by the path's extension.
Result<std::string> encode_image(const std::uint32_t* pixels, unsigned width, unsigned height, const std::string& path);

}  // namespace mirabel
