/*
 * Keeps a back buffer of 32-bit pixels and copies it to a mapped Linux framebuffer, to a desktop
 * window, or nowhere. Unless the simulator is forced, opening tries the device first and falls
 * back to a memory buffer of the profile's size, so drawing code works on the same fields either
 * way. The mapping, its length and the row stride describe one device together, and that device
 * object has to outlive the mapping. Presenting and saving read the back buffer, while capturing
 * overwrites it.
 */
#include "framebuffer/framebuffer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/file_io.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/unique_fd.hpp"
#include "core/device_profile.hpp"

extern "C" {
#include "stb_image_write.h"
}

namespace mirabel {

namespace {

constexpr const char* kFbPath = "/dev/fb0";
constexpr int kJpegQuality = 90;

// Sets both pan offsets to 0 when the display is panned. A failed ioctl is
// ignored: the copy to the first page happens regardless.
void unpan(FbDevice& device) {
    // The structure just read is handed back with only the offsets changed, so the other display
    // settings in the request stay as they are.
    auto var = device.read_var();
    if (!var || (var->xoffset == 0 && var->yoffset == 0)) return;
    var->xoffset = 0;
    var->yoffset = 0;
    device.pan(*var);
}

// A dot counts only after the last slash: "/a.b/shot" gives an empty string, "/a.b/Shot.PNG" gives
// "png".
std::string lower_extension(const std::string& path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    ext = ascii_lower(ext);
    return ext;
}

// Write callback for the stb encoders, which may deliver a file in several pieces; context is the
// std::string that collects them in order.
void append_bytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace

Framebuffer Framebuffer::open() {
    const DeviceProfile profile = detect_device_profile();
    if (simulator_forced()) {
        Framebuffer fb = simulator(profile, "Forced simulator mode");
        fb.window_ = open_sim_window(fb.width, fb.height);
        return fb;
    }
    auto device = open_linux_fb(kFbPath);
    if (!device) {
        Framebuffer fb = simulator(profile, device.error().message);
        fb.window_ = open_sim_window(fb.width, fb.height);
        return fb;
    }
    Framebuffer fb = open_device(std::move(*device), profile);
    // A null device_ here means that the mapping failed and the device was dropped, so this case
    // gets a window too.
    if (!fb.device_) fb.window_ = open_sim_window(fb.width, fb.height);
    return fb;
}

Framebuffer Framebuffer::open_device(std::unique_ptr<FbDevice> device, DeviceProfile profile) {
    Framebuffer fb;
    const ScreenSize fallback = fallback_geometry(profile);
    fb.width = fallback.width;
    fb.height = fallback.height;
    auto var = device->read_var();
    const auto fix = device->read_fix();
    // Doing the reset in place reuses the structure that the geometry below needs; unpan would
    // read it again.
    if (var && (var->xoffset != 0 || var->yoffset != 0)) {
        var->xoffset = 0;
        var->yoffset = 0;
        device->pan(*var);
    }
    // A zero in either dimension rejects both, and the profile's size stays.
    if (var && var->xres != 0 && var->yres != 0) {
        fb.width = var->xres;
        fb.height = var->yres;
    }
    const std::uint32_t line_length = fix ? fix->line_length : 0;
    // Device rows may be padded, so a reported line length wins over the packed size. At width
    // 1024 a reported 4352 leaves 256 bytes of padding after the 4096 bytes of pixels.
    fb.stride = line_length != 0 ? line_length : fb.width * 4;
    const std::size_t smem_len = fix ? fix->smem_len : 0;
    fb.map = device->map(smem_len);
    if (fb.map) {
        fb.map_len = smem_len;
        fb.device_ = std::move(device);
        log_line("[Framebuffer] Mapped /dev/fb0: " + std::to_string(fb.width) + "x" + std::to_string(fb.height) +
                 " stride: " + std::to_string(fb.stride) + " bytes");
    } else {
        log_line("[Framebuffer] Warning: mmap /dev/fb0 failed. Running in emulator mode.");
        fb.stride = fb.width * 4;  // the device is closed when `device` goes
    }
    // Must follow the geometry steps, since it sizes the back buffer from the final width and
    // height.
    fb.allocate();
    return fb;
}

Framebuffer Framebuffer::simulator(DeviceProfile profile, const std::string& reason) {
    log_line("[Framebuffer] Notice: Could not open /dev/fb0 (" + reason + "). Initializing Desktop Simulator mode.");
    const ScreenSize size = fallback_geometry(profile);
    return in_memory(size.width, size.height);
}

Framebuffer Framebuffer::in_memory(unsigned width, unsigned height) {
    Framebuffer fb;
    fb.width = width;
    fb.height = height;
    fb.stride = width * 4;
    fb.allocate();
    return fb;
}

void Framebuffer::allocate() { pixels.assign(static_cast<std::size_t>(width) * height, kInitialPixel); }

// The in-class defaults are set first, so the release inside the assignment finds nothing to free.
Framebuffer::Framebuffer(Framebuffer&& other) noexcept { *this = std::move(other); }

Framebuffer& Framebuffer::operator=(Framebuffer&& other) noexcept {
    if (this == &other) return *this;
    // This object's own mapping and device go first; overwriting map and device_ before that would
    // lose the pointer that unmap needs.
    release();
    pixels = std::move(other.pixels);
    width = other.width;
    height = other.height;
    // The source is left with a null map and no device, so its destructor cannot unmap memory that
    // now belongs here.
    map = std::exchange(other.map, nullptr);
    map_len = std::exchange(other.map_len, 0);
    stride = other.stride;
    device_ = std::move(other.device_);
    window_ = std::move(other.window_);
    return *this;
}

Framebuffer::~Framebuffer() { release(); }

void Framebuffer::release() {
    // The pan reset and the unmap both need the open device, so it is destroyed last.
    if (device_) {
        unpan(*device_);
        if (map) device_->unmap(map, map_len);
        device_.reset();
    }
    map = nullptr;
    map_len = 0;
    window_.reset();
    pixels.clear();
    pixels.shrink_to_fit();
}

void Framebuffer::present() {
    // The copy goes to the start of the mapping, which is the visible page only when both pan
    // offsets are 0.
    if (device_) unpan(*device_);
    if (map) copy_frame(pixels.data(), width, height, map, map_len, stride);
    if (window_) window_->show(pixels.data(), width, height);
}

void Framebuffer::reset_pan() {
    if (device_) unpan(*device_);
}

int Framebuffer::fd() const { return device_ ? device_->fd() : -1; }

// Offsets meant for capture_from_device have to be read before present or reset_pan, which set
// them to 0.
std::pair<std::uint32_t, std::uint32_t> Framebuffer::device_pan() const {
    if (!device_) return {0, 0};
    const auto var = device_->read_var();
    if (!var) return {0, 0};
    return {var->xoffset, var->yoffset};
}

bool Framebuffer::capture_from_device(std::uint32_t pan_x, std::uint32_t pan_y) {
    if (!map) return false;
    // pan_y counts device rows and pan_x counts pixels of 4 bytes. With a stride of 4096, pan (0,
    // 768) starts at byte 3145728.
    const std::uint64_t offset = std::uint64_t{pan_y} * stride + std::uint64_t{pan_x} * 4;
    // The page must fit with its last row's padding included. The test comes before any copy, so a
    // refusal leaves the back buffer unchanged.
    if (offset + std::uint64_t{height} * stride > map_len) return false;
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
    auto* dst = reinterpret_cast<std::uint8_t*>(pixels.data());
    if (stride == row_bytes) {
        std::memcpy(dst, map + offset, row_bytes * height);
    } else {
        for (unsigned row = 0; row < height; ++row) {
            std::memcpy(dst + row * row_bytes, map + offset + std::uint64_t{row} * stride, row_bytes);
        }
    }
    return true;
}

void copy_frame(const std::uint32_t* pixels, unsigned width, unsigned height, std::uint8_t* map, std::size_t map_len,
                std::uint32_t stride) {
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
    if (stride == row_bytes) {
        // Packed rows form one block; a mapping shorter than the frame cuts the copy at map_len,
        // possibly within a row.
        std::memcpy(map, pixels, std::min(row_bytes * height, map_len));
        return;
    }
    const auto* src = reinterpret_cast<const std::uint8_t*>(pixels);
    // A stride shorter than a row crops the row on the right, because a full one would run into
    // the next.
    const std::size_t copy = std::min<std::size_t>(row_bytes, stride);
    for (unsigned row = 0; row < height; ++row) {
        const std::size_t at = static_cast<std::size_t>(row) * stride;
        // A row that does not fit is dropped whole, with those below it. With stride 4352,
        // 4096-byte rows and map_len 10000, row 1 ends at 8448 and is copied; row 2 would end at
        // 12800.
        if (at + copy > map_len) break;
        std::memcpy(map + at, src + row * row_bytes, copy);
    }
}

Result<std::string> encode_image(const std::uint32_t* pixels, unsigned width, unsigned height,
                                 const std::string& path) {
    const std::string ext = lower_extension(path);
    const bool png = ext == "png";
    const bool jpeg = ext == "jpg" || ext == "jpeg";
    if (!png && !jpeg) {
        return Error{ext.empty() ? "no image extension in \"" + path + "\" (use .png, .jpg or .jpeg)"
                                 : "unsupported image extension \"" + ext + "\" (use .png, .jpg or .jpeg)"};
    }
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
        const std::uint32_t p = pixels[i];
        // The encoders take bytes in the order red, green, blue, alpha, so 0xFF102030 becomes 10
        // 20 30 FF.
        rgba[i * 4 + 0] = static_cast<std::uint8_t>(p >> 16);
        rgba[i * 4 + 1] = static_cast<std::uint8_t>(p >> 8);
        rgba[i * 4 + 2] = static_cast<std::uint8_t>(p);
        rgba[i * 4 + 3] = static_cast<std::uint8_t>(p >> 24);
    }
    std::string out;
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    const int ok = png ? stbi_write_png_to_func(append_bytes, &out, w, h, 4, rgba.data(), w * 4)
                       : stbi_write_jpg_to_func(append_bytes, &out, w, h, 4, rgba.data(), kJpegQuality);
    if (!ok) return Error{std::string("cannot encode the image as ") + (png ? "PNG" : "JPEG")};
    return out;
}

Status Framebuffer::save_image(const std::string& path) const {
    // Encoding comes before the file is opened, so an unsupported extension neither creates nor
    // truncates anything.
    auto encoded = encode_image(pixels.data(), width, height, path);
    if (!encoded) return encoded.error();
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) return Error{"cannot create " + path + ": " + errno_text()};
    // The close belongs to the success test, since some write errors are reported only there.
    if (!write_all(fd.get(), *encoded) || !fd.close()) return Error{"cannot write " + path + ": " + errno_text()};
    return {};
}

}  // namespace mirabel
