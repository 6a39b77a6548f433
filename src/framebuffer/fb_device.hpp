// The seam between the framebuffer logic and the kernel device, so that the
// geometry, pan reset and present logic run on memory buffers in tests.
// The structures are the kernel's own (linux/fb.h), so their layout is the
// one of the target the program is built for.
#pragma once

#include <linux/fb.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace mirabel {

inline constexpr unsigned long kFbioGetVscreeninfo = 0x4600;  // FBIOGET_VSCREENINFO
inline constexpr unsigned long kFbioGetFscreeninfo = 0x4602;  // FBIOGET_FSCREENINFO
inline constexpr unsigned long kFbioPanDisplay = 0x4606;      // FBIOPAN_DISPLAY

class FbDevice {
public:
    virtual ~FbDevice() = default;
    virtual std::optional<fb_var_screeninfo> read_var() = 0;
    virtual std::optional<fb_fix_screeninfo> read_fix() = 0;
    virtual bool pan(const fb_var_screeninfo& var) = 0;
    // Maps `length` bytes shared and writable from offset 0; null on failure.
    virtual std::uint8_t* map(std::size_t length) = 0;
    virtual void unmap(std::uint8_t* address, std::size_t length) = 0;
    // The open handle, or -1 for a device that is not a kernel file.
    virtual int fd() const = 0;
};

// Opens /dev/fb0 (or another path) read-write.
Result<std::unique_ptr<FbDevice>> open_linux_fb(const std::string& path);

}  // namespace mirabel
