// OleText.h - comparing OLECHAR text, exactly or ignoring ASCII case.
//
// Names the provider compares (sub-block names, property values, type
// names, XML names) are counted or null-terminated UTF-16; case, where it
// is ignored at all, is ignored for ASCII letters only, the way the
// platform's invariant comparisons treat the names the provider knows.
// Header-only, so the engine stages and the server both use it.
#pragma once

#include <comrt.h>

#include <cstddef>
#include <cstring>

// Characters before the terminator; a null pointer is empty text.
// Appends n in decimal to a text of any OLECHAR string type.
template <class Text>
inline void OleAppendDecimal(Text& text, unsigned long long n) {
    OLECHAR sz[24];
    int i = 24;
    do {
        sz[--i] = static_cast<OLECHAR>(OLECHR('0') + n % 10);
        n /= 10;
    } while (n);
    text.append(sz + i, static_cast<size_t>(24 - i));
}

inline size_t OleTextLength(const OLECHAR* psz) {
    size_t n = 0;
    if (psz)
        while (psz[n]) ++n;
    return n;
}

// The same characters, case included.
inline bool OleTextEquals(const OLECHAR* psz1, size_t cch1, const OLECHAR* psz2, size_t cch2) {
    return cch1 == cch2 && (cch1 == 0 || std::memcmp(psz1, psz2, cch1 * sizeof(OLECHAR)) == 0);
}
inline bool OleTextEquals(const OLECHAR* psz1, const OLECHAR* psz2) {
    return OleTextEquals(psz1, OleTextLength(psz1), psz2, OleTextLength(psz2));
}

inline OLECHAR OleFoldAscii(OLECHAR ch) { return (ch >= OLECHR('A') && ch <= OLECHR('Z')) ? OLECHAR(ch - OLECHR('A') + OLECHR('a')) : ch; }

// True when psz starts with pszPrefix, ASCII case ignored; *ppszRest is
// then the text after the prefix.
inline bool OleTextStartsWithNoCase(const OLECHAR* psz, const OLECHAR* pszPrefix, const OLECHAR** ppszRest) {
    for (; *pszPrefix; ++psz, ++pszPrefix)
        if (OleFoldAscii(*psz) != OleFoldAscii(*pszPrefix)) return false;
    *ppszRest = psz;
    return true;
}

// The same text, ASCII case ignored.
inline bool OleTextEqualsNoCase(const OLECHAR* psz1, size_t cch1, const OLECHAR* psz2, size_t cch2) {
    if (cch1 != cch2) return false;
    for (size_t i = 0; i < cch1; ++i)
        if (OleFoldAscii(psz1[i]) != OleFoldAscii(psz2[i])) return false;
    return true;
}
inline bool OleTextEqualsNoCase(const OLECHAR* psz1, const OLECHAR* psz2) {
    return OleTextEqualsNoCase(psz1, OleTextLength(psz1), psz2, OleTextLength(psz2));
}
