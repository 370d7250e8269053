// Text.cpp - the tests' UTF-8 and UTF-16 converters.
#include "Text.h"

namespace testsupport {

namespace {

// Converts between UTF-8 and UTF-16 one code point at a time, with char32_t as the common form.
// Utf16 reads through DecodeUtf8 and splits values past U+FFFF into surrogate pairs; Utf8 joins
// the pairs and writes through AppendUtf8. Malformed input becomes the constant here and the loop
// moves on, so neither direction reports an error.
constexpr char32_t kReplacement = 0xFFFD;

// The code point that starts at s[i], and how many bytes it takes; a
// malformed or overlong sequence, a surrogate or a value past U+10FFFF is
// one byte of U+FFFD.
char32_t DecodeUtf8(std::string_view s, size_t i, size_t* pcb) {
    // The cast keeps bytes from 0x80 up from turning negative where char is signed, which would
    // break the range tests.
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(i);
    *pcb = 1;
    if (lead < 0x80) return lead;
    size_t n;
    char32_t cp, min;
    if (lead >= 0xC2 && lead < 0xE0) n = 2, cp = lead & 0x1F, min = 0x80;
    else if (lead >= 0xE0 && lead < 0xF0) n = 3, cp = lead & 0x0F, min = 0x800;
    else if (lead >= 0xF0 && lead < 0xF5) n = 4, cp = lead & 0x07, min = 0x10000;
    else return kReplacement;
    // Each failure from here on leaves *pcb at 1, so the caller retries at the very next byte: E2
    // 82 at the end of the text gives two U+FFFD.
    if (i + n > s.size()) return kReplacement;
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return kReplacement;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return kReplacement;
    *pcb = n;
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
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

}  // namespace

std::u16string Utf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        size_t cb;
        char32_t cp = DecodeUtf8(utf8, i, &cb);
        i += cb;
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper ten bits 0x3D give D83D and lower ten 0x200 give
            // DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string Utf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] < 0xE000) {
            // The increment consumes the low half, so the loop does not see it again as a lone
            // surrogate.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[++i] - 0xDC00);
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = kReplacement;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

std::string Utf8(const char16_t* psz) { return psz ? Utf8(std::u16string_view(psz)) : std::string(); }

}  // namespace testsupport
