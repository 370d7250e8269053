// Text.cpp - UTF-8/UTF-16 conversion and terminal widths.
#include "Text.h"

#include <algorithm>
#include <iterator>

namespace tarnwell {

namespace {

// Converts between UTF-8 and UTF-16 and measures text in terminal columns. DecodeUtf8 and
// AppendUtf8 handle one code point each, and the whole-string functions are loops over them, so
// the handling of broken input lives in those two. DisplayWidth decodes the same way and looks
// each code point up in two range tables. Nothing here keeps state between calls.
constexpr char32_t kReplacement = 0xFFFD;

// Both ends belong to the range, so a single character is written with first equal to last.
struct Range {
    char32_t first;
    char32_t last;
};

// Characters that take no column: combining marks, zero-width spaces and
// joiners, variation selectors.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0E31, 0x0E31},
    {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
    {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0x302A, 0x302D}, {0x3099, 0x309A},
    {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

// Characters that take two columns: East Asian wide and fullwidth forms, and
// the emoji blocks that terminals draw wide.
constexpr Range kWide[] = {
    {0x1100, 0x115F}, {0x231A, 0x231B}, {0x2329, 0x232A}, {0x23E9, 0x23EC}, {0x2E80, 0x303E},
    {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xA000, 0xA4CF}, {0xA960, 0xA97F},
    {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE10, 0xFE19}, {0xFE30, 0xFE6F}, {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// The binary search needs a table sorted by first and without overlaps; keep new entries in order.
// For U+0301 the search stops at 0x0483 and steps back to 0x0300-0x036F, a hit; U+0400 lands on
// the same range but lies past its end.
template <size_t N>
bool InRanges(const Range (&ranges)[N], char32_t cp) {
    auto it = std::upper_bound(std::begin(ranges), std::end(ranges), cp,
                               [](char32_t c, const Range& r) { return c < r.first; });
    if (it == std::begin(ranges)) return false;
    --it;
    return cp >= it->first && cp <= it->last;
}

}  // namespace

// The caller must ensure pos < text.size(), because the lead byte is read unchecked. For E2 82 AC
// the lead gives 2, the next byte 0x82 and the last 0x20AC, and pos moves by 3.
char32_t DecodeUtf8(std::string_view text, size_t& pos) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    size_t need;
    char32_t cp;
    char32_t min;
    // C0 and C1 are left out because they could only begin overlong forms; min is the smallest
    // code point that needs this length.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1, cp = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2, cp = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3, cp = lead & 0x07, min = 0x10000;
    } else {
        ++pos;
        return kReplacement;
    }
    // pos + need is the index of the last byte, so equality with the size already means that byte
    // is absent.
    if (pos + need >= text.size()) {  // the text ends inside the sequence
        ++pos;
        return kReplacement;
    }
    for (size_t k = 1; k <= need; ++k) {
        unsigned char c = byte(pos + k);
        if ((c & 0xC0) != 0x80) {
            // Only the lead is skipped, so the byte that broke the sequence is decoded afresh and
            // a valid character there is not lost.
            ++pos;
            return kReplacement;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    // Well-formed bytes can still be invalid: E0 80 80 is overlong, ED A0 80 is a surrogate and F4
    // 90 80 80 exceeds U+10FFFF.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return kReplacement;
    }
    pos += need + 1;
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

OleString Utf8ToUtf16(std::string_view text) {
    OleString out;
    // The byte count is an upper bound for the UTF-16 units: four bytes give at most two units
    // when valid, and an invalid byte gives one.
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = DecodeUtf8(text, pos);
        if (cp >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give D83D and its lower
            // ten, 0x200, give DE00.
            cp -= 0x10000;
            out += static_cast<OLECHAR>(0xD800 + (cp >> 10));
            out += static_cast<OLECHAR>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<OLECHAR>(cp);
        }
    }
    return out;
}

std::string Utf16ToUtf8(OleStringView text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // The bounds test comes before text[i + 1] is read, so a high surrogate at the very end
        // counts as lone.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        AppendUtf8(out, cp);  // a lone surrogate becomes U+FFFD
    }
    return out;
}

std::string Utf16ToUtf8(const WCHAR* psz) {
    if (!psz) return std::string();
    return Utf16ToUtf8(OleStringView(psz));
}

// ASCII, control characters included, passes through unchanged. A text ending in the cut sequence
// E2 82 gets two U+FFFD, one for each byte.
std::string SanitizeUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[pos]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++pos;
        } else {
            AppendUtf8(out, DecodeUtf8(text, pos));
        }
    }
    return out;
}

size_t DisplayWidth(std::string_view utf8) {
    size_t width = 0;
    size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp = DecodeUtf8(utf8, pos);
        // Zero width is tested first. U+65E5 followed by e and U+0301 measures 2 + 1 + 0 = 3
        // columns.
        if (InRanges(kZeroWidth, cp)) continue;
        width += InRanges(kWide, cp) ? 2 : 1;
    }
    return width;
}

}  // namespace tarnwell
