#include "graphics/font_check.hpp"

#include <cstring>
#include <string_view>
#include <vector>

namespace mirabel {

namespace {

// Reads within a span; every read is checked and a short read fails.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> b) : b_(b) {}
    std::size_t size() const { return b_.size(); }
    bool has(std::uint64_t at, std::uint64_t n) const { return at <= b_.size() && n <= b_.size() - at; }
    std::optional<std::uint8_t> u8(std::uint64_t at) const {
        if (!has(at, 1)) return std::nullopt;
        return b_[at];
    }
    std::optional<std::uint16_t> u16(std::uint64_t at) const {
        if (!has(at, 2)) return std::nullopt;
        return static_cast<std::uint16_t>((b_[at] << 8) | b_[at + 1]);
    }
    std::optional<std::int16_t> s16(std::uint64_t at) const {
        auto v = u16(at);
        if (!v) return std::nullopt;
        return static_cast<std::int16_t>(*v);
    }
    std::optional<std::uint32_t> u32(std::uint64_t at) const {
        if (!has(at, 4)) return std::nullopt;
        return (std::uint32_t{b_[at]} << 24) | (std::uint32_t{b_[at + 1]} << 16) | (std::uint32_t{b_[at + 2]} << 8) |
               b_[at + 3];
    }

private:
    std::span<const std::uint8_t> b_;
};

struct Table {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

// The first table with the tag, as the rasteriser finds it.
std::optional<Table> find_table(const Reader& r, std::string_view tag) {
    const auto count = r.u16(4);
    if (!count) return std::nullopt;
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::uint64_t rec = 12 + std::uint64_t{i} * 16;
        if (!r.has(rec, 16)) return std::nullopt;
        bool same = true;
        for (std::size_t k = 0; k < 4; ++k) same = same && *r.u8(rec + k) == static_cast<std::uint8_t>(tag[k]);
        if (!same) continue;
        const Table t{*r.u32(rec + 8), *r.u32(rec + 12)};
        if (!r.has(t.offset, t.length)) return std::nullopt;
        return t;
    }
    return std::nullopt;
}

constexpr int kMaxCompositeDepth = 8;

struct GlyphCheck {
    const Reader& r;
    Table glyf;
    std::vector<std::uint32_t> loca;  // num_glyphs + 1 offsets into glyf
    std::uint16_t units_per_em;
    std::vector<std::int8_t> state;  // 0 unchecked, 1 checking, 2 good

    std::int32_t limit() const { return 4 * static_cast<std::int32_t>(units_per_em); }

    bool simple(std::uint64_t g, std::uint64_t end, std::int16_t contours, std::int16_t x0, std::int16_t y0,
                std::int16_t x1, std::int16_t y1) const {
        std::uint64_t at = g + 10;
        std::int32_t last = -1;
        for (std::int16_t i = 0; i < contours; ++i) {
            const auto e = r.u16(at);
            if (!e || at + 2 > end || static_cast<std::int32_t>(*e) <= last) return false;
            last = *e;
            at += 2;
        }
        const auto ins = r.u16(at);
        if (!ins) return false;
        at += 2 + *ins;
        const std::uint32_t points = static_cast<std::uint32_t>(last) + 1;
        std::vector<std::uint8_t> flags;
        flags.reserve(points);
        while (flags.size() < points) {
            const auto f = r.u8(at++);
            if (!f || at > end) return false;
            std::uint32_t repeat = 0;
            if (*f & 8) {
                const auto n = r.u8(at++);
                if (!n || at > end) return false;
                repeat = *n;
            }
            for (std::uint32_t k = 0; k <= repeat && flags.size() < points; ++k) flags.push_back(*f);
        }
        // The coordinates: x then y, each as the flags say; every point must
        // lie inside the glyph's box.
        for (int axis = 0; axis < 2; ++axis) {
            const std::uint8_t short_bit = axis == 0 ? 2 : 4;
            const std::uint8_t same_bit = axis == 0 ? 16 : 32;
            std::int32_t v = 0;
            for (std::uint8_t f : flags) {
                if (f & short_bit) {
                    const auto d = r.u8(at++);
                    if (!d || at > end) return false;
                    v = static_cast<std::int16_t>(v + ((f & same_bit) ? *d : -static_cast<std::int32_t>(*d)));
                } else if (!(f & same_bit)) {
                    const auto d = r.s16(at);
                    at += 2;
                    if (!d || at > end) return false;
                    v = static_cast<std::int16_t>(v + *d);
                }
                const std::int32_t lo = axis == 0 ? x0 : y0;
                const std::int32_t hi = axis == 0 ? x1 : y1;
                if (static_cast<std::int16_t>(v) < lo || static_cast<std::int16_t>(v) > hi) return false;
            }
        }
        return true;
    }

    bool composite(std::uint64_t g, std::uint64_t end, int depth) {
        std::uint64_t at = g + 10;
        for (;;) {
            const auto flags = r.u16(at);
            const auto index = r.u16(at + 2);
            if (!flags || !index || at + 4 > end) return false;
            at += 4;
            // Only components placed by offsets (the rasteriser has no
            // point matching).
            if (!(*flags & 2)) return false;
            std::int32_t dx, dy;
            if (*flags & 1) {
                const auto a = r.s16(at), b = r.s16(at + 2);
                if (!a || !b) return false;
                dx = *a, dy = *b;
                at += 4;
            } else {
                const auto a = r.u8(at), b = r.u8(at + 1);
                if (!a || !b) return false;
                dx = static_cast<std::int8_t>(*a), dy = static_cast<std::int8_t>(*b);
                at += 2;
            }
            if (*flags & (1 << 3)) {
                at += 2;
            } else if (*flags & (1 << 6)) {
                at += 4;
            } else if (*flags & (1 << 7)) {
                at += 8;
            }
            if (at > end) return false;
            if (dx < -limit() || dx > limit() || dy < -limit() || dy > limit()) return false;
            if (!glyph(*index, depth + 1)) return false;
            if (!(*flags & (1 << 5))) return true;
        }
    }

    bool glyph(std::uint32_t index, int depth) {
        if (index + 1 >= loca.size() || depth > kMaxCompositeDepth) return false;
        if (state[index] == 2) return true;
        if (state[index] == 1) return false;  // a cycle
        state[index] = 1;
        const std::uint64_t g = std::uint64_t{glyf.offset} + loca[index];
        const std::uint64_t end = std::uint64_t{glyf.offset} + loca[index + 1];
        bool ok = true;
        if (end > g) {  // an empty glyph has no outline
            const auto contours = r.s16(g);
            const auto x0 = r.s16(g + 2), y0 = r.s16(g + 4), x1 = r.s16(g + 6), y1 = r.s16(g + 8);
            ok = end - g >= 10 && contours && x0 && y0 && x1 && y1 && *x0 <= *x1 && *y0 <= *y1 &&
                 *x1 - *x0 <= limit() && *y1 - *y0 <= limit() && *x0 >= -limit() && *x1 <= limit() && *y0 >= -limit() &&
                 *y1 <= limit();
            if (ok && *contours > 0) ok = simple(g, end, *contours, *x0, *y0, *x1, *y1);
            if (ok && *contours < 0) ok = composite(g, end, depth);
        }
        state[index] = ok ? 2 : 0;
        return ok;
    }
};

}  // namespace

std::optional<FontLayout> check_font(std::span<const std::uint8_t> bytes) {
    const Reader r(bytes);
    const auto count = r.u16(4);
    if (!count || *count == 0 || !r.has(12, std::uint64_t{*count} * 16)) return std::nullopt;
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::uint64_t rec = 12 + std::uint64_t{i} * 16;
        if (!r.has(*r.u32(rec + 8), *r.u32(rec + 12))) return std::nullopt;
    }
    const auto cmap = find_table(r, "cmap"), loca = find_table(r, "loca"), head = find_table(r, "head");
    const auto glyf = find_table(r, "glyf"), hhea = find_table(r, "hhea"), hmtx = find_table(r, "hmtx");
    const auto maxp = find_table(r, "maxp");
    if (!cmap || !loca || !head || !glyf || !hhea || !hmtx || !maxp) return std::nullopt;
    if (head->length < 54 || maxp->length < 6 || hhea->length < 36 || cmap->length < 4) return std::nullopt;

    const std::uint16_t units_per_em = *r.u16(head->offset + 18);
    const std::uint16_t loca_format = *r.u16(head->offset + 50);
    const std::uint16_t num_glyphs = *r.u16(maxp->offset + 4);
    const std::uint16_t long_metrics = *r.u16(hhea->offset + 34);
    if (units_per_em < 16 || units_per_em > 16384 || loca_format > 1 || num_glyphs == 0) return std::nullopt;
    if (long_metrics == 0 || long_metrics > num_glyphs) return std::nullopt;
    if (hmtx->length < 4ull * long_metrics + 2ull * (num_glyphs - long_metrics)) return std::nullopt;

    GlyphCheck check{r, *glyf, {}, units_per_em, std::vector<std::int8_t>(num_glyphs, 0)};
    const std::uint64_t entry = loca_format == 0 ? 2 : 4;
    if (loca->length < (std::uint64_t{num_glyphs} + 1) * entry) return std::nullopt;
    check.loca.reserve(num_glyphs + 1u);
    for (std::uint32_t i = 0; i <= num_glyphs; ++i) {
        const std::uint64_t at = loca->offset + i * entry;
        const std::uint32_t off = loca_format == 0 ? std::uint32_t{*r.u16(at)} * 2 : *r.u32(at);
        if (off > glyf->length || (!check.loca.empty() && off < check.loca.back())) return std::nullopt;
        check.loca.push_back(off);
    }
    for (std::uint32_t i = 0; i < num_glyphs; ++i) {
        if (!check.glyph(i, 0)) return std::nullopt;
    }

    // The character map subtable, chosen as the rasteriser chooses it (the
    // last Unicode one), with its header inside the cmap table.
    const auto tables = *r.u16(cmap->offset + 2);
    if (4ull + 8ull * tables > cmap->length) return std::nullopt;
    std::uint32_t index_map = 0;
    for (std::uint32_t i = 0; i < tables; ++i) {
        const std::uint64_t rec = cmap->offset + 4 + 8ull * i;
        const std::uint16_t platform = *r.u16(rec), encoding = *r.u16(rec + 2);
        const std::uint32_t offset = *r.u32(rec + 4);
        if ((platform == 3 && (encoding == 1 || encoding == 10)) || platform == 0) {
            if (offset >= cmap->length) return std::nullopt;
            index_map = cmap->offset + offset;
        }
    }
    if (index_map == 0 || !r.has(index_map, 2)) return std::nullopt;
    return FontLayout{index_map, num_glyphs};
}

std::uint16_t lookup_glyph(std::span<const std::uint8_t> bytes, const FontLayout& layout, char32_t c) {
    const Reader r(bytes);
    const std::uint64_t m = layout.index_map;
    const auto format = r.u16(m);
    std::optional<std::uint32_t> glyph;
    if (format == 0) {
        const auto length = r.u16(m + 2);
        if (length && c + 6 < *length) glyph = r.u8(m + 6 + c);
    } else if (format == 6) {
        const auto first = r.u16(m + 6), count = r.u16(m + 8);
        if (first && count && c >= *first && c < std::uint32_t{*first} + *count)
            glyph = r.u16(m + 10 + (c - *first) * 2);
    } else if (format == 4 && c <= 0xFFFF) {
        const auto seg_x2 = r.u16(m + 6);
        if (!seg_x2) return 0;
        const std::uint32_t segs = *seg_x2 >> 1;
        const std::uint64_t ends = m + 14, starts = ends + 2ull * segs + 2, deltas = ends + 4ull * segs + 2,
                            ranges = ends + 6ull * segs + 2;
        for (std::uint32_t i = 0; i < segs; ++i) {
            const auto end = r.u16(ends + 2ull * i);
            if (!end) return 0;
            if (c > *end) continue;
            const auto start = r.u16(starts + 2ull * i), range = r.u16(ranges + 2ull * i);
            if (!start || !range || c < *start) return 0;
            if (*range == 0) {
                const auto delta = r.s16(deltas + 2ull * i);
                if (delta) glyph = static_cast<std::uint16_t>(c + *delta);
            } else {
                glyph = r.u16(ranges + 2ull * i + *range + 2ull * (c - *start));
            }
            break;
        }
    } else if (format == 12 || format == 13) {
        const auto groups = r.u32(m + 12);
        if (!groups) return 0;
        std::uint64_t low = 0, high = *groups;
        while (low < high) {
            const std::uint64_t mid = low + (high - low) / 2;
            const auto start = r.u32(m + 16 + mid * 12), end = r.u32(m + 16 + mid * 12 + 4);
            const auto first = r.u32(m + 16 + mid * 12 + 8);
            if (!start || !end || !first) return 0;
            if (c < *start) {
                high = mid;
            } else if (c > *end) {
                low = mid + 1;
            } else {
                glyph = format == 12 ? *first + (c - *start) : *first;
                break;
            }
        }
    }
    return glyph && *glyph < layout.num_glyphs ? static_cast<std::uint16_t>(*glyph) : 0;
}

}  // namespace mirabel
