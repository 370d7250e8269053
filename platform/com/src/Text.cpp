// Text.cpp - UTF-8 <-> UTF-16 and the code-page conversion calls.
//
// The 8-bit code page of this build is UTF-8 for CP_ACP as for CP_UTF8.
// Decoding replaces each maximal invalid subsequence with U+FFFD (unless the
// caller asks for MB_ERR_INVALID_CHARS); encoding replaces an unpaired
// surrogate with the default character, '?' unless the caller gives one.
#include "ComrtInternal.h"

#include <climits>
#include <cstring>
#include <new>

namespace {

bool IsUtf8CodePage(UINT cp) {
    // The ANSI, OEM, Macintosh and thread code pages all are UTF-8 here.
    return cp == CP_ACP || cp == 1 || cp == 2 || cp == 3 || cp == CP_UTF8;
}

// Decodes one scalar at s[i]; on an invalid sequence returns false and sets
// *pLen to the length of its maximal subpart (at least 1).
bool DecodeUtf8(const unsigned char* s, size_t n, size_t i, char32_t* pCp, size_t* pLen) {
    unsigned char b = s[i];
    if (b < 0x80) {
        *pCp = b;
        *pLen = 1;
        return true;
    }
    int cTrail;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the first trail byte
    if (b >= 0xC2 && b <= 0xDF) {
        cTrail = 1;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        cTrail = 2;
        cp = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;  // no overlong forms
        if (b == 0xED) hi = 0x9F;  // no encoded surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        cTrail = 3;
        cp = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        *pLen = 1;
        return false;
    }
    size_t k = 1;
    for (; k <= static_cast<size_t>(cTrail); ++k) {
        if (i + k >= n) break;
        unsigned char t = s[i + k];
        unsigned char tlo = k == 1 ? lo : 0x80, thi = k == 1 ? hi : 0xBF;
        if (t < tlo || t > thi) break;
        cp = (cp << 6) | (t & 0x3F);
    }
    if (k <= static_cast<size_t>(cTrail)) {
        *pLen = k;
        return false;
    }
    *pCp = cp;
    *pLen = k;
    return true;
}

// Calls sink(char16_t) per output unit; false on the first invalid sequence
// when bStrict, else substitutes U+FFFD.
template <class Sink>
bool ForEachUtf16(const unsigned char* s, size_t n, bool bStrict, Sink sink) {
    for (size_t i = 0; i < n;) {
        char32_t cp;
        size_t len;
        if (!DecodeUtf8(s, n, i, &cp, &len)) {
            if (bStrict) return false;
            cp = 0xFFFD;
        }
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            sink(static_cast<char16_t>(0xD800 + (cp >> 10)));
            sink(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            sink(static_cast<char16_t>(cp));
        }
    }
    return true;
}

// Calls sink(const char*, size_t) per encoded scalar; unpaired surrogates go
// out as the replacement text and set *pbUsedDefault.
template <class Sink>
void ForEachUtf8(const char16_t* s, size_t n, const char* pszDefault, bool* pbUsedDefault, Sink sink) {
    for (size_t i = 0; i < n; ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            *pbUsedDefault = true;
            sink(pszDefault, std::strlen(pszDefault));
            continue;
        }
        char buf[4];
        size_t len;
        if (cp < 0x80) {
            buf[0] = static_cast<char>(cp);
            len = 1;
        } else if (cp < 0x800) {
            buf[0] = static_cast<char>(0xC0 | (cp >> 6));
            buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
            len = 2;
        } else if (cp < 0x10000) {
            buf[0] = static_cast<char>(0xE0 | (cp >> 12));
            buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
            len = 3;
        } else {
            buf[0] = static_cast<char>(0xF0 | (cp >> 18));
            buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
            len = 4;
        }
        sink(buf, len);
    }
}

}  // namespace

namespace comrt {

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    ForEachUtf16(reinterpret_cast<const unsigned char*>(text.data()), text.size(), false,
                 [&](char16_t c) { out.push_back(c); });
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    bool bUsed = false;
    ForEachUtf8(text.data(), text.size(), "?", &bUsed, [&](const char* p, size_t n) { out.append(p, n); });
    return out;
}

}  // namespace comrt

extern "C" {

COMRT_EXPORT int lstrlenW(LPCWSTR lpString) {
    if (!lpString) return 0;
    int n = 0;
    while (lpString[n]) ++n;
    return n;
}

COMRT_EXPORT int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                                     LPWSTR lpWideCharStr, int cchWideChar) {
    if (!IsUtf8CodePage(CodePage) || !lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
        (cchWideChar > 0 && !lpWideCharStr)) {
        comrt::SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
    bool bStrict = (dwFlags & MB_ERR_INVALID_CHARS) != 0;
    size_t cOut = 0;
    bool bOverflow = false;
    bool bValid = ForEachUtf16(reinterpret_cast<const unsigned char*>(lpMultiByteStr), n, bStrict, [&](char16_t c) {
        if (cchWideChar > 0) {
            if (cOut < static_cast<size_t>(cchWideChar))
                lpWideCharStr[cOut] = c;
            else
                bOverflow = true;
        }
        ++cOut;
    });
    if (!bValid) {
        comrt::SetLastErrorCode(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (bOverflow) {
        comrt::SetLastErrorCode(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (cOut > INT_MAX) {
        comrt::SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return static_cast<int>(cOut);
}

COMRT_EXPORT int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                                     LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                                     BOOL* lpUsedDefaultChar) {
    if (!IsUtf8CodePage(CodePage) || !lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (cbMultiByte > 0 && !lpMultiByteStr)) {
        comrt::SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = cchWideChar == -1 ? static_cast<size_t>(lstrlenW(lpWideCharStr)) + 1 : static_cast<size_t>(cchWideChar);
    const char* pszDefault = lpDefaultChar && *lpDefaultChar ? lpDefaultChar : "?";
    char szDefault[2] = {pszDefault[0], 0};  // one character, as the call defines it
    bool bUsed = false;
    size_t cOut = 0;
    bool bOverflow = false;
    ForEachUtf8(lpWideCharStr, n, szDefault, &bUsed, [&](const char* p, size_t len) {
        if (cbMultiByte > 0) {
            // A character is written whole or not at all.
            if (cOut + len <= static_cast<size_t>(cbMultiByte))
                std::memcpy(lpMultiByteStr + cOut, p, len);
            else
                bOverflow = true;
        }
        cOut += len;
    });
    if (lpUsedDefaultChar) *lpUsedDefaultChar = bUsed ? TRUE : FALSE;
    if (bOverflow) {
        comrt::SetLastErrorCode(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (cOut > INT_MAX) {
        comrt::SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return static_cast<int>(cOut);
}

}  // extern "C"

namespace comrt {

char16_t FoldAscii(char16_t ch) { return ch >= u'a' && ch <= u'z' ? static_cast<char16_t>(ch - u'a' + u'A') : ch; }

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

}  // namespace comrt
