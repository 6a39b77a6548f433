/*
 * Checks a TrueType file's tables and outlines once, up front, then answers name and character
 * queries on the same bytes. check_font picks the face, finds its tables, loads the glyph offsets
 * into a GlyphCheck, walks every glyph and finally picks the character map. The FontLayout it
 * returns is what face_name and lookup_glyph start from, so it has to succeed first. Those two
 * still go through the bounds-checked Reader, because the name table and the body of the character
 * map are not examined by check_font.
 */
#include "graphics/font_check.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace mirabel {

namespace {

// Reads within a span; every read is checked and a short read fails.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> b) : b_(b) {}
    std::size_t size() const { return b_.size(); }
    const std::uint8_t* data() const { return b_.data(); }
    // Compares by subtraction once at is known to be in range, so at + n is never formed and
    // cannot wrap. A read of zero bytes exactly at the end passes.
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
        // Each byte is widened before its shift: a plain byte promotes to int, and shifting 0x80
        // or more by 24 would reach the sign bit.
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

// The first table with the tag in the face's directory, as the rasteriser
// finds it.
std::optional<Table> find_table(const Reader& r, std::uint32_t face, std::string_view tag) {
    // The table count is at byte 4 of the face and the 16-byte records start at byte 12. The ull
    // suffix does these sums in 64 bits, so a face offset near the 32-bit limit cannot wrap to the
    // file's start.
    const auto count = r.u16(face + 4ull);
    if (!count) return std::nullopt;
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::uint64_t rec = face + 12ull + std::uint64_t{i} * 16;
        // With the whole record in range, the unchecked dereferences of u8 and u32 below always
        // hold a value.
        if (!r.has(rec, 16)) return std::nullopt;
        bool same = true;
        for (std::size_t k = 0; k < 4; ++k) same = same && *r.u8(rec + k) == static_cast<std::uint8_t>(tag[k]);
        if (!same) continue;
        const Table t{*r.u32(rec + 8), *r.u32(rec + 12)};
        // The first match decides. If it reaches outside the file the table counts as absent, even
        // when a later record has the same tag.
        if (!r.has(t.offset, t.length)) return std::nullopt;
        return t;
    }
    return std::nullopt;
}

constexpr int kMaxCompositeDepth = 8;
// The rasteriser keeps coordinates as 16-bit integers and converts a placed
// component's points from float; a placed point must stay inside that
// range (with room for the float's rounding).
constexpr double kMaxPlacedCoordinate = 32000;

// What a checked glyph contributes when placed in a composite.
struct Outline {
    double extent = 0;         // the largest coordinate's magnitude
    std::uint32_t points = 0;  // points, once every component is placed
};

// Walks glyphs depth first and remembers results per glyph, so a component shared by many
// composites is read once. Before glyph() is called, loca must be filled with non-decreasing
// offsets inside glyf, and state and outline must have one entry per glyph.
struct GlyphCheck {
    const Reader& r;
    Table glyf;
    std::vector<std::uint32_t> loca;  // num_glyphs + 1 offsets into glyf
    std::vector<std::int8_t> state;   // 0 unchecked, 1 checking, 2 good
    std::vector<Outline> outline;
    // Kept here rather than in simple() so that its storage is reused from one glyph to the next.
    std::vector<std::uint8_t> flags;  // the glyph being read's point flags

    // A simple glyph's outline within its bytes [g, end), which lie inside
    // the file (the glyph locations were checked against the glyf table).
    std::optional<Outline> simple(std::uint64_t g, std::uint64_t end, std::int16_t contours) {
        const std::uint8_t* p = r.data();
        // The header before the contour ends is ten bytes: the contour count and four box values,
        // two bytes each.
        std::uint64_t at = g + 10;
        std::int32_t last = -1;
        for (std::int16_t i = 0; i < contours; ++i, at += 2) {
            if (at + 2 > end) return std::nullopt;
            const std::int32_t e = (p[at] << 8) | p[at + 1];
            // End points must rise strictly, which keeps every contour non-empty. Starting last at
            // -1 lets the first contour end at point 0; ends of 3 and 7 mean 8 points.
            if (e <= last) return std::nullopt;
            last = e;
        }
        if (at + 2 > end) return std::nullopt;
        // This may jump past end. There is at least one point here, so the first test in the flag
        // loop catches it before anything is read.
        at += 2 + ((p[at] << 8) | p[at + 1]);  // past the instructions
        const std::uint32_t points = static_cast<std::uint32_t>(last) + 1;
        flags.clear();
        while (flags.size() < points) {
            if (at >= end) return std::nullopt;
            const std::uint8_t f = p[at++];
            std::uint32_t repeat = 0;
            if (f & 8) {
                if (at >= end) return std::nullopt;
                repeat = p[at++];
            }
            // A repeat count of 5 stands for six equal flags. The fill stops at the number of
            // points still needed, so with four left only four are added and flags never outgrows
            // points.
            flags.insert(flags.end(), std::min<std::size_t>(repeat + 1, points - flags.size()), f);
        }
        // The coordinates: x then y, each as the flags say, kept as the
        // rasteriser keeps them (16-bit).
        std::int32_t extent = 0;
        for (int axis = 0; axis < 2; ++axis) {
            const std::uint8_t short_bit = axis == 0 ? 2 : 4;
            const std::uint8_t same_bit = axis == 0 ? 16 : 32;
            std::int32_t v = 0;
            for (std::uint8_t f : flags) {
                // A short value is one byte of magnitude with same_bit as its sign. Without the
                // short bit, same_bit means the coordinate is unchanged and takes no bytes;
                // otherwise a signed 16-bit difference follows.
                if (f & short_bit) {
                    if (at >= end) return std::nullopt;
                    const std::int32_t d = p[at++];
                    v = static_cast<std::int16_t>(v + ((f & same_bit) ? d : -d));
                } else if (!(f & same_bit)) {
                    if (at + 2 > end) return std::nullopt;
                    v = static_cast<std::int16_t>(v + static_cast<std::int16_t>((p[at] << 8) | p[at + 1]));
                    at += 2;
                }
                // v wraps at 16 bits, so 32767 plus 1 becomes -32768. Its magnitude, 32768, still
                // fits because extent is 32 bits wide.
                extent = std::max(extent, v < 0 ? -v : v);
            }
        }
        // Two extra points per contour match the room stb_truetype sets aside for its vertices: 8
        // points in 2 contours count as 12.
        return Outline{static_cast<double>(extent), points + 2u * static_cast<std::uint32_t>(contours)};
    }

    // Reads one component record per round, checks the component through glyph(), and adds its
    // points and reach to the whole. It ends at the first record whose "more components" bit is
    // clear.
    std::optional<Outline> composite(std::uint64_t g, std::uint64_t end, int depth) {
        std::uint64_t at = g + 10;
        Outline whole;
        for (;;) {
            const auto flags = r.u16(at);
            const auto index = r.u16(at + 2);
            if (!flags || !index || at + 4 > end) return std::nullopt;
            at += 4;
            // Only components placed by offsets (the rasteriser has no
            // point matching).
            if (!(*flags & 2)) return std::nullopt;
            double m[6] = {1, 0, 0, 1, 0, 0};  // as the rasteriser reads it
            // Bit 0 selects 16-bit offsets; without it they are two signed bytes.
            if (*flags & 1) {
                const auto a = r.s16(at), b = r.s16(at + 2);
                if (!a || !b) return std::nullopt;
                m[4] = *a, m[5] = *b;
                at += 4;
            } else {
                const auto a = r.u8(at), b = r.u8(at + 1);
                if (!a || !b) return std::nullopt;
                m[4] = static_cast<std::int8_t>(*a), m[5] = static_cast<std::int8_t>(*b);
                at += 2;
            }
            // The scale bits are tried in this order and the first one set wins: one factor for
            // both axes, one for each axis, or a full 2x2 matrix.
            const int scales = (*flags & (1 << 3)) ? 1 : (*flags & (1 << 6)) ? 2 : (*flags & (1 << 7)) ? 4 : 0;
            for (int k = 0; k < scales; ++k) {
                const auto v = r.s16(at + 2ull * k);
                if (!v) return std::nullopt;
                // Factors are fixed point with 14 fraction bits, so a stored 8192 is 0.5 and 16384
                // is 1.
                const double f = *v / 16384.0;
                if (scales == 1) m[0] = m[3] = f;
                if (scales == 2) m[k * 3] = f;
                if (scales == 4) m[k] = f;
            }
            at += 2ull * scales;
            // The reads above are bounded by the file only. This test holds the record to the
            // glyph's own bytes, and the call fills outline[*index], which is used next.
            if (at > end || !glyph(*index, depth + 1)) return std::nullopt;
            // Where the component's farthest points can land.
            const Outline& part = outline[*index];
            // An upper bound, since no coordinate of the part exceeds its extent. The matrix row
            // lengths multiply the offsets as well as the points, as in stb_truetype. With a
            // uniform scale of 0.5, an extent of 1000 and an x offset of 200, x is 0.5 * (0.5 *
            // 1000 + 200) = 350.
            const double sx = std::hypot(m[0], m[1]), sy = std::hypot(m[2], m[3]);
            const double x = sx * ((std::abs(m[0]) + std::abs(m[2])) * part.extent + std::abs(m[4]));
            const double y = sy * ((std::abs(m[1]) + std::abs(m[3])) * part.extent + std::abs(m[5]));
            whole.extent = std::max({whole.extent, x, y});
            whole.points += part.points;
            // Tested after every component. Both terms of the sum are then at most
            // kMaxGlyphPoints, so the 32-bit total cannot overflow.
            if (whole.extent > kMaxPlacedCoordinate || whole.points > kMaxGlyphPoints) return std::nullopt;
            if (!(*flags & (1 << 5))) return whole;
        }
    }

    // Marks the glyph as being checked while its components are visited, so meeting it again on
    // the way down reveals a cycle. The outline is stored before the state says good, and a failed
    // glyph goes back to unchecked.
    bool glyph(std::uint32_t index, int depth) {
        // A glyph needs its own offset and the next one, so the last entry of loca is not a glyph.
        if (index + 1 >= loca.size() || depth > kMaxCompositeDepth) return false;
        if (state[index] == 2) return true;
        if (state[index] == 1) return false;  // a cycle
        state[index] = 1;
        const std::uint64_t g = std::uint64_t{glyf.offset} + loca[index];
        const std::uint64_t end = std::uint64_t{glyf.offset} + loca[index + 1];
        std::optional<Outline> o = Outline{};
        if (end > g) {  // an empty glyph has no outline
            const auto contours = r.s16(g);
            // A missing contour count clears o here, which is what allows the dereferences below.
            // A count of zero matches neither branch and keeps the empty outline.
            if (end - g < 10 || !contours) o.reset();
            if (o && *contours > 0) o = simple(g, end, *contours);
            if (o && *contours < 0) o = composite(g, end, depth);
        }
        if (o && o->points > kMaxGlyphPoints) o.reset();
        if (o) outline[index] = *o;
        state[index] = o ? 2 : 0;
        return o.has_value();
    }
};

// An unreadable tag becomes 0, which equals none of the tags compared with it, so a file that is
// too short falls through to an error.
std::uint32_t tag_of(const Reader& r, std::uint64_t at) { return r.u32(at).value_or(0); }
// The array length of 5 accepts only four-letter literals, counting the terminator.
constexpr std::uint32_t tag(const char (&t)[5]) {
    return (std::uint32_t{static_cast<std::uint8_t>(t[0])} << 24) |
           (std::uint32_t{static_cast<std::uint8_t>(t[1])} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(t[2])} << 8) | static_cast<std::uint8_t>(t[3]);
}

// The face to read: the file itself, or the first face of a collection.
Result<FontLayout> face_of(const Reader& r) {
    FontLayout layout;
    const std::uint32_t kind = tag_of(r, 0);
    if (kind == tag("ttcf")) {
        const auto version = r.u32(4), faces = r.u32(8), first = r.u32(12);
        // Only major versions 1 and 2 of the collection header are accepted, and there must be at
        // least one face.
        if (!version || !faces || !first || *faces == 0 || (*version >> 16) < 1 || (*version >> 16) > 2)
            return Error{"damaged collection header"};
        layout.faces = *faces;
        layout.face_offset = *first;
    }
    const std::uint32_t face = tag_of(r, layout.face_offset);
    if (face == tag("OTTO")) return Error{"PostScript (CFF) outlines are not supported"};
    if (face != 0x00010000 && face != tag("true")) return Error{"not a TrueType font file"};
    const auto count = r.u16(layout.face_offset + 4ull);
    if (!count || *count == 0 || !r.has(layout.face_offset + 12ull, std::uint64_t{*count} * 16))
        return Error{"table directory cut short"};
    // Covers every record, including tables that are never looked up. The directory was just found
    // whole, so these reads cannot come back empty.
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::uint64_t rec = layout.face_offset + 12ull + std::uint64_t{i} * 16;
        if (!r.has(*r.u32(rec + 8), *r.u32(rec + 12))) return Error{"a table reaches past the end of the file"};
    }
    return layout;
}

}  // namespace

Result<FontLayout> check_font(std::span<const std::uint8_t> bytes, const std::function<void()>& read_some) {
    const Reader r(bytes);
    auto face = face_of(r);
    if (!face) return face;
    FontLayout layout = *face;
    const std::uint32_t at = layout.face_offset;
    const auto cmap = find_table(r, at, "cmap"), loca = find_table(r, at, "loca"), head = find_table(r, at, "head");
    const auto glyf = find_table(r, at, "glyf"), hhea = find_table(r, at, "hhea"), hmtx = find_table(r, at, "hmtx");
    const auto maxp = find_table(r, at, "maxp");
    // CFF is reported only when glyf is absent; a font that has both goes on with its glyf
    // outlines.
    if (!glyf && (find_table(r, at, "CFF ") || find_table(r, at, "CFF2")))
        return Error{"PostScript (CFF) outlines are not supported"};
    if (!cmap || !loca || !head || !glyf || !hhea || !hmtx || !maxp) return Error{"a table it needs is missing"};
    // These minimum lengths cover the fixed fields read below: head up to byte 52, maxp up to 6,
    // hhea up to 36 and cmap up to 4. The dereferences that follow depend on them.
    if (head->length < 54 || maxp->length < 6 || hhea->length < 36 || cmap->length < 4)
        return Error{"a table it needs is cut short"};

    layout.units_per_em = *r.u16(head->offset + 18);
    const std::uint16_t loca_format = *r.u16(head->offset + 50);
    layout.num_glyphs = *r.u16(maxp->offset + 4);
    const std::uint16_t num_glyphs = layout.num_glyphs;
    const std::uint16_t long_metrics = *r.u16(hhea->offset + 34);
    if (layout.units_per_em < 16 || layout.units_per_em > 16384 || loca_format > 1 || num_glyphs == 0)
        return Error{"damaged font header"};
    // The first long_metrics glyphs take four bytes each and the rest two. With 100 glyphs and 90
    // long entries, hmtx must hold 360 + 20 = 380 bytes.
    if (long_metrics == 0 || long_metrics > num_glyphs ||
        hmtx->length < 4ull * long_metrics + 2ull * (num_glyphs - long_metrics))
        return Error{"damaged glyph metrics"};

    GlyphCheck check{r, *glyf, {}, std::vector<std::int8_t>(num_glyphs, 0), std::vector<Outline>(num_glyphs), {}};
    const std::uint64_t entry = loca_format == 0 ? 2 : 4;
    // One more entry than there are glyphs, so that the last glyph has an end: 100 glyphs in the
    // short format need 202 bytes.
    if (loca->length < (std::uint64_t{num_glyphs} + 1) * entry) return Error{"damaged glyph locations"};
    check.loca.reserve(num_glyphs + 1u);
    for (std::uint32_t i = 0; i <= num_glyphs; ++i) {
        const std::uint64_t off_at = loca->offset + i * entry;
        // The short format stores half the offset, so an entry of 150 means byte 300.
        const std::uint32_t off = loca_format == 0 ? std::uint32_t{*r.u16(off_at)} * 2 : *r.u32(off_at);
        // Offsets may repeat, which marks an empty glyph, but may not go back or pass the end of
        // glyf. GlyphCheck relies on this for its byte ranges.
        if (off > glyf->length || (!check.loca.empty() && off < check.loca.back()))
            return Error{"damaged glyph locations"};
        check.loca.push_back(off);
    }
    for (std::uint32_t i = 0; i < num_glyphs; ++i) {
        if (!check.glyph(i, 0)) return Error{"glyph " + std::to_string(i) + " is damaged"};
        if (read_some && (i + 1) % kGlyphsBetweenReleases == 0) read_some();
    }

    // The character map subtable, chosen as the rasteriser chooses it (the
    // last Unicode one), with its header inside the cmap table.
    const auto tables = *r.u16(cmap->offset + 2);
    if (4ull + 8ull * tables > cmap->length) return Error{"damaged character map"};
    for (std::uint32_t i = 0; i < tables; ++i) {
        const std::uint64_t rec = cmap->offset + 4 + 8ull * i;
        const std::uint16_t platform = *r.u16(rec), encoding = *r.u16(rec + 2);
        const std::uint32_t offset = *r.u32(rec + 4);
        // There is no break, so a later matching record replaces an earlier one. An index_map
        // still at 0 afterwards means that none matched.
        if ((platform == 3 && (encoding == 1 || encoding == 10)) || platform == 0) {
            if (offset >= cmap->length) return Error{"damaged character map"};
            layout.index_map = cmap->offset + offset;
        }
    }
    if (layout.index_map == 0) return Error{"no Unicode character map"};
    if (!r.has(layout.index_map, 2)) return Error{"damaged character map"};
    return layout;
}

std::string face_name(std::span<const std::uint8_t> bytes, const FontLayout& layout) {
    const Reader r(bytes);
    const auto name = find_table(r, layout.face_offset, "name");
    if (!name) return {};
    const auto count = r.u16(name->offset + 2ull), strings = r.u16(name->offset + 4ull);
    if (!count || !strings) return {};
    // The full name (4), in English from the Windows records, else from
    // the Macintosh ones; printable ASCII only.
    std::string best;
    int best_rank = 0;
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::uint64_t rec = name->offset + 6ull + 12ull * i;
        const auto platform = r.u16(rec), language = r.u16(rec + 4), id = r.u16(rec + 6);
        const auto length = r.u16(rec + 8), offset = r.u16(rec + 10);
        if (!platform || !language || !id || !length || !offset || *id != 4) continue;
        const int rank = *platform == 3 && *language == 0x409 ? 2 : *platform == 1 && *language == 0 ? 1 : 0;
        // Only a strictly better rank replaces the current name. The first usable record of a rank
        // is kept, and records of rank 0 are never taken.
        if (rank <= best_rank) continue;
        const std::uint64_t text = name->offset + std::uint64_t{*strings} + *offset;
        const std::uint32_t step = *platform == 3 ? 2 : 1;
        // The text has to end inside the name table as well as inside the file.
        if (text + *length > std::uint64_t{name->offset} + name->length || !r.has(text, *length)) continue;
        std::string s;
        bool printable = true;
        // Windows names are read as 16-bit units, so an odd last byte is ignored.
        for (std::uint32_t k = 0; k + step <= *length && s.size() < 64; k += step) {
            const std::uint32_t c = step == 2 ? *r.u16(text + k) : *r.u8(text + k);
            printable = printable && c >= 0x20 && c < 0x7F;
            s.push_back(static_cast<char>(c));
        }
        // One unprintable character rejects the whole record, not just that character, and leaves
        // any name found earlier in place.
        if (!printable || s.empty()) continue;
        best = std::move(s);
        best_rank = rank;
    }
    return best;
}

std::uint16_t lookup_glyph(std::span<const std::uint8_t> bytes, const FontLayout& layout, char32_t c) {
    const Reader r(bytes);
    const std::uint64_t m = layout.index_map;
    // An unreadable format is an empty optional, which equals none of the numbers below, so the
    // result is 0.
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
        // Four parallel arrays with two bytes of padding after the first. With 2 segments, ends is
        // at m + 14, starts at m + 20, deltas at m + 24 and ranges at m + 28.
        const std::uint64_t ends = m + 14, starts = ends + 2ull * segs + 2, deltas = ends + 4ull * segs + 2,
                            ranges = ends + 6ull * segs + 2;
        for (std::uint32_t i = 0; i < segs; ++i) {
            const auto end = r.u16(ends + 2ull * i);
            if (!end) return 0;
            // Segments are sorted by their end, so the first one that ends at or after c is the
            // only candidate. If it starts after c, the character lies in a gap.
            if (c > *end) continue;
            const auto start = r.u16(starts + 2ull * i), range = r.u16(ranges + 2ull * i);
            if (!start || !range || c < *start) return 0;
            if (*range == 0) {
                const auto delta = r.s16(deltas + 2ull * i);
                // The sum is taken modulo 65536: character 65 with a delta of -29 gives glyph 36.
                if (delta) glyph = static_cast<std::uint16_t>(c + *delta);
            } else {
                // A non-zero range is a byte distance counted from the position of that range
                // entry itself, hence the entry's own address in the sum.
                glyph = r.u16(ranges + 2ull * i + *range + 2ull * (c - *start));
            }
            break;
        }
    } else if (format == 12 || format == 13) {
        const auto groups = r.u32(m + 12);
        if (!groups) return 0;
        // Binary search over sorted 12-byte groups. The 64-bit bounds keep the offsets from
        // wrapping when the count is huge; a probe past the file reads nothing and ends the search
        // with 0.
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
                // Format 12 counts up through the group, so with start 100 and first glyph 500,
                // character 105 gives 505. Format 13 gives the whole group one glyph.
                glyph = format == 12 ? *first + (c - *start) : *first;
                break;
            }
        }
    }
    return glyph && *glyph < layout.num_glyphs ? static_cast<std::uint16_t>(*glyph) : 0;
}

}  // namespace mirabel
