// Guid.cpp - GUIDs in their braced string form, both ways.
//
// The form is "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": written in uppercase,
// read in either case. CLSIDFromString also takes a ProgID (see Activation.cpp).
#include "ComrtInternal.h"

#include <cstring>

namespace {

// Returns 0 to 15, or -1 for a character that is no hex digit, so that callers can tell a bad
// digit from a zero.
int HexValue(char16_t ch) {
    if (ch >= u'0' && ch <= u'9') return ch - u'0';
    if (ch >= u'A' && ch <= u'F') return ch - u'A' + 10;
    if (ch >= u'a' && ch <= u'f') return ch - u'a' + 10;
    return -1;
}

// Reads 2*cBytes hex digits at text[pos] into an unsigned value.
bool ReadHex(std::u16string_view text, size_t pos, int cDigits, uint32_t* pValue) {
    uint32_t v = 0;
    for (int i = 0; i < cDigits; ++i) {
        // The index is not checked here: the caller must already know that pos + cDigits lies
        // within the text, as ParseGuid does by testing the length first.
        int h = HexValue(text[pos + i]);
        if (h < 0) return false;
        // Each digit pushes the earlier ones up by four bits: "2A" gives 2, then 0x2A. Eight
        // digits fill the 32 bits exactly, so no caller may ask for more.
        v = (v << 4) | static_cast<uint32_t>(h);
    }
    *pValue = v;
    return true;
}

}  // namespace

namespace comrt {

std::u16string GuidToString(const GUID& g) {
    static const char kHex[] = "0123456789ABCDEF";
    std::u16string s;
    s.reserve(38);
    auto put = [&](uint32_t v, int cDigits) {
        // Writes the highest digit first and keeps leading zeros, so that each group has a fixed
        // width: 0x2A with four digits gives "002A".
        for (int i = cDigits - 1; i >= 0; --i) s.push_back(static_cast<char16_t>(kHex[(v >> (4 * i)) & 0xF]));
    };
    s.push_back(u'{');
    put(g.Data1, 8);
    s.push_back(u'-');
    put(g.Data2, 4);
    s.push_back(u'-');
    put(g.Data3, 4);
    s.push_back(u'-');
    // The first two bytes of Data4 form the fourth group and the other six the last one.
    put(g.Data4[0], 2);
    put(g.Data4[1], 2);
    s.push_back(u'-');
    for (int i = 2; i < 8; ++i) put(g.Data4[i], 2);
    s.push_back(u'}');
    return s;
}

bool ParseGuid(std::u16string_view t, GUID* pGuid) {
    // The length test must come first, because the fixed positions tested after it, and those read
    // below, exist only in a text of 38 characters.
    if (t.size() != 38 || t[0] != u'{' || t[37] != u'}' || t[9] != u'-' || t[14] != u'-' || t[19] != u'-' ||
        t[24] != u'-')
        return false;
    // Parsing goes into a local, so a bad digit halfway leaves the caller's GUID untouched.
    GUID g;
    uint32_t v;
    if (!ReadHex(t, 1, 8, &v)) return false;
    g.Data1 = v;
    if (!ReadHex(t, 10, 4, &v)) return false;
    g.Data2 = static_cast<uint16_t>(v);
    if (!ReadHex(t, 15, 4, &v)) return false;
    g.Data3 = static_cast<uint16_t>(v);
    // Where each byte of Data4 starts. The step from 22 to 25 skips the dash at 24, and the last
    // byte takes 35 and 36, just before the brace.
    static const size_t kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(t, kBytePos[i], 2, &v)) return false;
        g.Data4[i] = static_cast<uint8_t>(v);
    }
    *pGuid = g;
    return true;
}

}  // namespace comrt

extern "C" {

COMRT_EXPORT HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
    if (!lpiid) return E_INVALIDARG;
    if (!lpsz) {
        *lpiid = GUID_NULL;
        return S_OK;
    }
    GUID g;
    if (!comrt::ParseGuid(lpsz, &g)) return E_INVALIDARG;
    *lpiid = g;
    return S_OK;
}

COMRT_EXPORT int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
    // The limit and the result both count the terminator, so a buffer for the 38 visible
    // characters alone gets 0 and is not written to.
    if (!lpsz || cchMax < CHARS_IN_GUID) return 0;
    std::u16string s = comrt::GuidToString(rguid);
    std::memcpy(lpsz, s.c_str(), (s.size() + 1) * sizeof(OLECHAR));
    return CHARS_IN_GUID;
}

// The caller owns the returned string and frees it with CoTaskMemFree.
COMRT_EXPORT HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) {
    if (!lplpsz) return E_INVALIDARG;
    *lplpsz = nullptr;
    auto* p = static_cast<LPOLESTR>(CoTaskMemAlloc(CHARS_IN_GUID * sizeof(OLECHAR)));
    if (!p) return E_OUTOFMEMORY;
    StringFromGUID2(rclsid, p, CHARS_IN_GUID);
    *lplpsz = p;
    return S_OK;
}

}  // extern "C"
