/*
 * Drives opening, presenting, pan resetting, image saving and simulator mode, mostly against a
 * device that lives in a byte vector. A test builds the fake with a chosen geometry, moves it into
 * Framebuffer::open_device and keeps a raw pointer, so that after present() it can read the bytes
 * the device received. That pointer is good only while the framebuffer holds the device, so counts
 * needed later are kept in a shared log.
 */
#include "framebuffer/framebuffer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "test_util.hpp"

extern "C" {
#include "stb_image.h"
}

namespace mirabel {
namespace {

// A framebuffer device in memory that records the pans it was asked for.
class FakeFbDevice final : public FbDevice {
public:
    FakeFbDevice(std::uint32_t xres, std::uint32_t yres, std::uint32_t line_length, std::uint32_t smem_len) {
        var.xres = xres;
        var.yres = yres;
        fix.line_length = line_length;
        fix.smem_len = smem_len;
        // The 0xAB fill lets a test tell a byte that present() left alone from one it wrote.
        memory.assign(smem_len, 0xAB);
    }
    std::optional<fb_var_screeninfo> read_var() override {
        // The offset changes before var is returned, so this very read reports it. The flag is
        // then cleared, and later reads show whatever pan() stored.
        if (log->panned_again) var.yoffset = 720;  // another program panned meanwhile
        log->panned_again = false;
        return var;
    }
    std::optional<fb_fix_screeninfo> read_fix() override { return fix; }
    bool pan(const fb_var_screeninfo& v) override {
        // Counted twice: the member is read through the raw pointer while the device lives, the
        // log after it is destroyed.
        ++pans;
        ++log->pans;
        var.xoffset = v.xoffset;
        var.yoffset = v.yoffset;
        return true;
    }
    std::uint8_t* map(std::size_t length) override {
        // A request longer than the memory fails like a refused mapping, so no caller gets a
        // pointer to fewer bytes than it asked for.
        if (fail_map || length > memory.size()) return nullptr;
        return memory.data();
    }
    void unmap(std::uint8_t*, std::size_t) override { ++log->unmaps; }
    int fd() const override { return 99; }

    fb_var_screeninfo var{};
    fb_fix_screeninfo fix{};
    std::vector<std::uint8_t> memory;
    bool fail_map = false;
    int pans = 0;
    // Outlives the device, which the framebuffer owns and destroys.
    struct Log {
        int pans = 0;
        int unmaps = 0;
        bool panned_again = false;
    };
    std::shared_ptr<Log> log = std::make_shared<Log>();
};

// fb owns what dev points to, so dev dangles as soon as fb lets the device go.
struct Opened {
    Framebuffer fb;
    FakeFbDevice* dev;
};

Opened open_fake(std::uint32_t xres, std::uint32_t yres, std::uint32_t line, std::uint32_t smem,
                 DeviceProfile profile = DeviceProfile::SmartPro, bool fail_map = false) {
    auto dev = std::make_unique<FakeFbDevice>(xres, yres, line, smem);
    dev->fail_map = fail_map;
    // Taken before the move, which leaves dev null.
    FakeFbDevice* raw = dev.get();
    return {Framebuffer::open_device(std::move(dev), profile), raw};
}

TEST(FramebufferOpen, GeometryComesFromTheDeviceOrTheProfile) {
    struct Case {
        std::uint32_t xres, yres, line;
        DeviceProfile profile;
        unsigned width, height, stride;
    };
    // One zero dimension discards both: 0x720 on Brick gives 1024x768, not 1024x720. The first row
    // pairs Brick with 1280x720 to show that a complete device geometry wins over the profile.
    const Case cases[] = {
        {1280, 720, 5120, DeviceProfile::Brick, 1280, 720, 5120},
        {0, 720, 0, DeviceProfile::Brick, 1024, 768, 4096},  // xres 0: profile's geometry
        {1280, 0, 0, DeviceProfile::SmartPro, 1280, 720, 5120},
        {640, 480, 0, DeviceProfile::SmartPro, 640, 480, 2560},  // no line_length: width * 4
        {1024, 768, 4352, DeviceProfile::SmartPro, 1024, 768, 4352},
    };
    for (const auto& c : cases) {
        auto [fb, dev] = open_fake(c.xres, c.yres, c.line, 8 << 20, c.profile);
        EXPECT_EQ(fb.width, c.width);
        EXPECT_EQ(fb.height, c.height);
        EXPECT_EQ(fb.stride, c.stride);
        EXPECT_TRUE(fb.has_device());
        // pixels has no row padding even when stride does: with stride 4352 it still holds 1024 *
        // 768 entries, so a pixel's index is y * width + x.
        EXPECT_EQ(fb.pixels.size(), std::size_t{c.width} * c.height);
        EXPECT_EQ(fb.pixels[0], 0xFF0F0F0Fu);
    }
}

TEST(FramebufferOpen, FailedMappingFallsBackToMemory) {
    auto [fb, dev] = open_fake(1024, 768, 4352, 8 << 20, DeviceProfile::SmartPro, /*fail_map=*/true);
    (void)dev;  // closed with the failed device
    EXPECT_FALSE(fb.has_device());
    EXPECT_EQ(fb.fd(), -1);
    // SmartPro's own width is 1280, so 1024 can only come from the device. Its padded line length
    // is dropped, though: stride becomes 1024 * 4 = 4096.
    EXPECT_EQ(fb.width, 1024u);
    EXPECT_EQ(fb.stride, 4096u);
    fb.present();  // nothing to copy to, and no crash
}

TEST(FramebufferPresent, PaddedRowsAreCopiedOneByOneAndPaddingIsUntouched) {
    // Four pixels take 16 bytes of a 24-byte line, which leaves bytes 16 to 23 of a row as
    // padding.
    auto [fb, dev] = open_fake(4, 3, 24, 24 * 3);
    for (std::size_t i = 0; i < fb.pixels.size(); ++i) fb.pixels[i] = 0x01020300u + static_cast<std::uint32_t>(i);
    fb.present();
    for (unsigned y = 0; y < 3; ++y) {
        for (unsigned x = 0; x < 4; ++x) {
            std::uint32_t v;
            std::memcpy(&v, dev->memory.data() + y * 24 + x * 4, 4);
            EXPECT_EQ(v, fb.pixels[y * 4 + x]);
        }
        for (unsigned b = 16; b < 24; ++b) EXPECT_EQ(dev->memory[y * 24 + b], 0xAB) << "padding of row " << y;
    }
}

TEST(FramebufferPresent, UnpaddedFrameIsOneBlockInBGRAOrder) {
    auto [fb, dev] = open_fake(2, 2, 8, 16);
    fb.pixels = {0xFF112233, 0x80445566, 0, 0xFFFFFFFF};
    fb.present();
    // Words are stored low byte first, so 0xFF112233 becomes 33 22 11 FF. Alpha is copied as it
    // is, 0x80 included.
    const std::uint8_t want[] = {0x33, 0x22, 0x11, 0xFF, 0x66, 0x55, 0x44, 0x80, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::vector<std::uint8_t>(dev->memory.begin(), dev->memory.end()),
              std::vector<std::uint8_t>(std::begin(want), std::end(want)));
}

TEST(FramebufferPresent, ShortMappingIsNeverOverrun) {
    std::vector<std::uint8_t> map(39, 0xAB);
    std::vector<std::uint32_t> pixels(4 * 3, 0x11111111);
    // The second row needs bytes 24 to 39, but the last valid index is 38.
    copy_frame(pixels.data(), 4, 3, map.data(), 39, 24);  // one byte short of two rows
    EXPECT_EQ(map[0], 0x11);
    EXPECT_EQ(map[24], 0xAB);  // the second row does not fit whole: not written
    std::vector<std::uint8_t> flat(20, 0xAB);
    // Without padding the copy is cut at the buffer's end, not at a row: 20 bytes take the first
    // row and one pixel of the second.
    copy_frame(pixels.data(), 4, 3, flat.data(), 20, 16);
    EXPECT_EQ(flat[19], 0x11);
}

TEST(FramebufferPan, PanLeftAtTheSecondPageIsUndoneOnPresent) {
    // Room for two pages of 720 lines, so the second begins at yoffset 720.
    auto [fb, dev] = open_fake(1280, 720, 5120, 5120 * 1440);
    EXPECT_EQ(dev->pans, 0);  // not panned at open: nothing issued
    dev->var.yoffset = 720;   // a video left the display on its second page
    fb.present();
    EXPECT_EQ(dev->var.yoffset, 0u);
    EXPECT_EQ(dev->var.xoffset, 0u);
    EXPECT_EQ(dev->pans, 1);
    fb.present();
    EXPECT_EQ(dev->pans, 1);  // already at the origin
    dev->var.xoffset = 3;
    fb.reset_pan();
    EXPECT_EQ(dev->var.xoffset, 0u);
    EXPECT_EQ(dev->pans, 2);
}

TEST(FramebufferPan, OpenAndReleaseBothResetThePan) {
    auto dev = std::make_unique<FakeFbDevice>(1280, 720, 5120, 5120 * 1440);
    dev->var.yoffset = 720;
    // Copied before dev is moved away, so the counts survive the device.
    auto log = dev->log;
    {
        Framebuffer fb = Framebuffer::open_device(std::move(dev), DeviceProfile::SmartPro);
        EXPECT_EQ(log->pans, 1);
        Framebuffer moved = std::move(fb);  // the device goes with the move
        // The next read_var() reports yoffset 720 again, so releasing the framebuffer has a pan to
        // undo. The moved-from fb is destroyed as well, and the single unmap shows that it no
        // longer releases anything.
        log->panned_again = true;
    }
    EXPECT_EQ(log->pans, 2);
    EXPECT_EQ(log->unmaps, 1);
}

TEST(FramebufferSave, PngAndJpegByExtensionAnythingElseFails) {
    test::TempDir dir;
    Framebuffer fb = Framebuffer::in_memory(4, 2);
    fb.pixels = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000};

    ASSERT_TRUE(fb.save_image(dir.file("shot.PNG")));
    int w = 0, h = 0, n = 0;
    stbi_uc* px = stbi_load(dir.file("shot.PNG").c_str(), &w, &h, &n, 4);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    // Four pixels of four channels make 16 bytes, the whole first row.
    const std::vector<std::uint8_t> first(px, px + 16);
    EXPECT_EQ(first, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 0x80}));
    stbi_image_free(px);

    for (const char* name : {"shot.jpg", "shot.JPEG"}) {
        ASSERT_TRUE(fb.save_image(dir.file(name))) << name;
        EXPECT_EQ(dir.read(name).substr(0, 2), "\xFF\xD8") << name;
    }

    // In the last name the dot belongs to a directory, so the file itself has no extension.
    for (const char* name : {"shot.bmp", "shot", "dir.png/shot"}) {
        const Status s = fb.save_image(dir.file(name));
        EXPECT_FALSE(s) << name;
        EXPECT_FALSE(s.message().empty());
    }
    EXPECT_NE(fb.save_image(dir.file("x.bmp")).message().find("bmp"), std::string::npos);
    EXPECT_FALSE(fb.save_image(dir.file("missing/x.png")));
    // The exact listing also proves that the failed saves left no file behind.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"shot.JPEG", "shot.PNG", "shot.jpg"}));
}

TEST(SimulatorMode, UsesTheProfileGeometry) {
    // With no device line length to follow, stride is width * 4: 1024 * 4 here and 1280 * 4 below.
    EXPECT_EQ(Framebuffer::simulator(DeviceProfile::Brick, "test").stride, 4096u);
    Framebuffer fb = Framebuffer::simulator(DeviceProfile::SmartPro, "test");
    EXPECT_EQ(fb.width, 1280u);
    EXPECT_EQ(fb.height, 720u);
    EXPECT_EQ(fb.stride, 5120u);
    EXPECT_EQ(fb.fd(), -1);
}

}  // namespace
}  // namespace mirabel
