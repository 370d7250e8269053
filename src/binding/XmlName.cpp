// XmlName.cpp - the XML 1.0 (fifth edition) name character classes.
#include "binding/XmlName.h"

namespace {

bool IsNameStartChar(char32_t c) {
    return (c >= OLECHR('A') && c <= OLECHR('Z')) || c == OLECHR('_') || (c >= OLECHR('a') && c <= OLECHR('z')) || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

// Adds the characters that may follow the first one, so "a-1" passes while "-a" and "1a" do not.
bool IsNameChar(char32_t c) {
    return IsNameStartChar(c) || c == OLECHR('-') || c == OLECHR('.') || (c >= OLECHR('0') && c <= OLECHR('9')) || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

}  // namespace

bool IsXmlQualifiedName(LPCOLESTR pszName) {
    if (pszName == nullptr || pszName[0] == 0) return false;
    bool bStart = true;   // the next character begins a part
    bool bColon = false;  // the one colon has been seen
    for (const OLECHAR* p = pszName; *p; ++p) {
        char32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF) {
            // A high surrogate at the end of the text meets the terminator here, which is below
            // 0xDC00, so the read stays inside the text.
            if (p[1] < 0xDC00 || p[1] > 0xDFFF) return false;
            // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the class tests need this
            // whole code point.
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        if (c == OLECHR(':')) {
            // Refuses an empty prefix (":a") and a second colon ("a::b", "a:b:c").
            if (bStart || bColon) return false;
            bColon = true;
            bStart = true;
            continue;
        }
        if (bStart ? !IsNameStartChar(c) : !IsNameChar(c)) return false;
        bStart = false;
    }
    // Still true after a trailing colon, so "a:" fails for its empty second part.
    return !bStart;
}
