/*
 * Carries out the framebuffer interface on a real device file through ioctl and mmap. Opening
 * yields an object that owns the descriptor, and failed calls come back as empty values, false or
 * null.
 */
#include "framebuffer/fb_device.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/unique_fd.hpp"

namespace mirabel {

// The header writes these request numbers out by hand; a mismatch with the kernel's headers stops
// the build.
static_assert(kFbioGetVscreeninfo == FBIOGET_VSCREENINFO);
static_assert(kFbioGetFscreeninfo == FBIOGET_FSCREENINFO);
static_assert(kFbioPanDisplay == FBIOPAN_DISPLAY);

namespace {

class LinuxFbDevice final : public FbDevice {
public:
    explicit LinuxFbDevice(UniqueFd fd) : fd_(std::move(fd)) {}

    std::optional<fb_var_screeninfo> read_var() override {
        fb_var_screeninfo var{};
        if (::ioctl(fd_.get(), kFbioGetVscreeninfo, &var) != 0) return std::nullopt;
        return var;
    }
    std::optional<fb_fix_screeninfo> read_fix() override {
        fb_fix_screeninfo fix{};
        if (::ioctl(fd_.get(), kFbioGetFscreeninfo, &fix) != 0) return std::nullopt;
        return fix;
    }
    bool pan(const fb_var_screeninfo& var) override {
        // The ioctl takes a writable structure and the kernel may write to it, so the caller's
        // stays untouched.
        fb_var_screeninfo copy = var;
        return ::ioctl(fd_.get(), kFbioPanDisplay, &copy) == 0;
    }
    std::uint8_t* map(std::size_t length) override {
        if (length == 0) return nullptr;
        // Shared, so that writes reach the device; a private mapping would keep them in this
        // process.
        void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.get(), 0);
        // mmap reports failure as MAP_FAILED, which is not null.
        return p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
    }
    // Closing the descriptor does not undo a mapping, so each one needs this call with its own
    // address and length.
    void unmap(std::uint8_t* address, std::size_t length) override { ::munmap(address, length); }
    int fd() const override { return fd_.get(); }

private:
    UniqueFd fd_;
};

}  // namespace

Result<std::unique_ptr<FbDevice>> open_linux_fb(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd) return Error{errno_text()};
    return std::unique_ptr<FbDevice>(std::make_unique<LinuxFbDevice>(std::move(fd)));
}

}  // namespace mirabel
