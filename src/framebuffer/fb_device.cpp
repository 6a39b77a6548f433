#include "framebuffer/fb_device.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mirabel {

static_assert(kFbioGetVscreeninfo == FBIOGET_VSCREENINFO);
static_assert(kFbioGetFscreeninfo == FBIOGET_FSCREENINFO);
static_assert(kFbioPanDisplay == FBIOPAN_DISPLAY);

namespace {

class LinuxFbDevice final : public FbDevice {
public:
    explicit LinuxFbDevice(int fd) : fd_(fd) {}
    ~LinuxFbDevice() override { ::close(fd_); }

    std::optional<fb_var_screeninfo> read_var() override {
        fb_var_screeninfo var{};
        if (::ioctl(fd_, kFbioGetVscreeninfo, &var) != 0) return std::nullopt;
        return var;
    }
    std::optional<fb_fix_screeninfo> read_fix() override {
        fb_fix_screeninfo fix{};
        if (::ioctl(fd_, kFbioGetFscreeninfo, &fix) != 0) return std::nullopt;
        return fix;
    }
    bool pan(const fb_var_screeninfo& var) override {
        fb_var_screeninfo copy = var;
        return ::ioctl(fd_, kFbioPanDisplay, &copy) == 0;
    }
    std::uint8_t* map(std::size_t length) override {
        if (length == 0) return nullptr;
        void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        return p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
    }
    void unmap(std::uint8_t* address, std::size_t length) override { ::munmap(address, length); }
    int fd() const override { return fd_; }

private:
    int fd_;
};

}  // namespace

Result<std::unique_ptr<FbDevice>> open_linux_fb(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return Error{std::strerror(errno)};
    return std::unique_ptr<FbDevice>(std::make_unique<LinuxFbDevice>(fd));
}

}  // namespace mirabel
