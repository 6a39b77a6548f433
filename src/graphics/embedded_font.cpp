// The compiled-in font's bytes, assembled straight from assets/regular.ttf.
#include <cstdint>
#include <span>

#ifndef MIRABEL_FONT_PATH
#error "MIRABEL_FONT_PATH must name the font file"
#endif

// Puts the font file in read-only data between two labels, and hands out the bytes between them as
// a span that stays valid for the whole run.
__asm__(
    ".section .rodata\n"
    ".balign 16\n"
    ".global mirabel_embedded_font_start\n"
    "mirabel_embedded_font_start:\n"
    ".incbin \"" MIRABEL_FONT_PATH
    "\"\n"
    ".global mirabel_embedded_font_end\n"
    "mirabel_embedded_font_end:\n"
    ".byte 0\n"
    ".previous\n");

extern "C" const std::uint8_t mirabel_embedded_font_start[];
extern "C" const std::uint8_t mirabel_embedded_font_end[];

namespace mirabel {

// The trailing zero byte comes after the end label, so the span does not include it.
std::span<const std::uint8_t> embedded_font_bytes() { return {mirabel_embedded_font_start, mirabel_embedded_font_end}; }

}  // namespace mirabel
