// Text.h - UTF-8 and UTF-16 text as the tool handles it.
//
// The provider speaks UTF-16 (its wide strings) and UTF-8 (its 8-bit text);
// the terminal and every output format are UTF-8. Broken input (a text cut
// inside a multibyte character, a lone surrogate) becomes U+FFFD instead of
// reaching the output as bytes that no reader can decode.
#pragma once

#include <comrt.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwell {

OleString Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(OleStringView text);
std::string Utf16ToUtf8(const WCHAR* psz);  // null gives ""

// The same text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string SanitizeUtf8(std::string_view text);

// Columns the text takes on a terminal: wide East Asian characters count 2,
// combining marks and zero-width characters 0, everything else 1.
size_t DisplayWidth(std::string_view utf8);

// Decodes one code point at text[pos], advancing pos; an invalid sequence
// gives U+FFFD and consumes one byte.
char32_t DecodeUtf8(std::string_view text, size_t& pos);
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace tarnwell
