// ComrtInternal.h - helpers shared by the runtime's own sources.
//
// Nothing here is exported: the runtime is built with hidden visibility and
// only the functions of comrt.h leave the library.
#pragma once

#include "comrt.h"

#include <string>
#include <string_view>

namespace comrt {

// Text conversions between the runtime's UTF-16 and the file system's UTF-8.
// Invalid sequences become U+FFFD (to UTF-16) or '?' (to UTF-8).
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Sets the calling thread's last error, as GetLastError reports it.
void SetLastErrorCode(DWORD code);

// A new BSTR holding the given text, or nullptr when memory ran out.
BSTR AllocBstr(std::u16string_view text);

// Formats a GUID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::u16string GuidToString(const GUID& guid);
// Parses the braced form; false when the text is not a GUID.
bool ParseGuid(std::u16string_view text, GUID* pGuid);

// ASCII-only case folding, the way the registry compares names.
char16_t FoldAscii(char16_t ch);
bool EqualNoCase(std::u16string_view a, std::u16string_view b);

}  // namespace comrt
