// Text.h - UTF-8 and UTF-16 for the tests' case tables and messages.
//
// Test text is written in UTF-8; the interfaces under test speak UTF-16.
// These converters are the tests' own, written without the COM runtime's
// MultiByteToWideChar, so a suite of the runtime can use them to check the
// runtime's conversions and every other suite links nothing for them.
// Malformed input never stops a conversion: each bad byte or lone surrogate
// comes out as U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace testsupport {

std::u16string Utf16(std::string_view utf8);
std::string Utf8(std::u16string_view utf16);
// A null pointer reads as empty text.
std::string Utf8(const char16_t* psz);

}  // namespace testsupport
