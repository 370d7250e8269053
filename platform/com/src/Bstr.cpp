// Bstr.cpp - BSTR allocation.
//
// A BSTR is one block: a 32-bit byte length, the UTF-16 text and a NUL
// terminator. The BSTR value points at the text, so the length sits just
// before it. The block comes from malloc; SysFreeString gives it back.
#include "ComrtInternal.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kPrefix = sizeof(uint32_t);

// One block for cbText bytes of text plus a two-byte terminator.
BSTR AllocBytes(const void* pData, UINT cbText) {
    if (cbText > UINT32_MAX - kPrefix - sizeof(OLECHAR) - 1) return nullptr;
    // Round up to whole characters so a terminator always fits aligned.
    size_t cbBlock = kPrefix + cbText + sizeof(OLECHAR) + (cbText & 1);
    auto* pBlock = static_cast<unsigned char*>(std::malloc(cbBlock));
    if (!pBlock) return nullptr;
    uint32_t len = cbText;
    std::memcpy(pBlock, &len, kPrefix);
    unsigned char* pText = pBlock + kPrefix;
    if (pData) std::memcpy(pText, pData, cbText);
    std::memset(pText + cbText, 0, cbBlock - kPrefix - cbText);
    return reinterpret_cast<BSTR>(pText);
}

unsigned char* BlockOf(BSTR bstr) { return reinterpret_cast<unsigned char*>(bstr) - kPrefix; }

}  // namespace

namespace comrt {

BSTR AllocBstr(std::u16string_view text) {
    if (text.size() > UINT_MAX / sizeof(OLECHAR)) return nullptr;
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

}  // namespace comrt

extern "C" {

COMRT_EXPORT BSTR SysAllocString(const OLECHAR* psz) {
    if (!psz) return nullptr;
    return SysAllocStringLen(psz, static_cast<UINT>(lstrlenW(psz)));
}

COMRT_EXPORT BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
    if (ui > (UINT32_MAX - 16) / sizeof(OLECHAR)) return nullptr;
    return AllocBytes(strIn, ui * static_cast<UINT>(sizeof(OLECHAR)));
}

COMRT_EXPORT BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) { return AllocBytes(psz, len); }

COMRT_EXPORT INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
    if (!pbstr) return FALSE;
    // The new text may live inside the old string: copy before freeing.
    BSTR bstrNew = psz ? SysAllocString(psz) : nullptr;
    if (psz && !bstrNew) return FALSE;
    SysFreeString(*pbstr);
    *pbstr = bstrNew;
    return TRUE;
}

COMRT_EXPORT INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
    if (!pbstr) return FALSE;
    BSTR bstrNew = SysAllocStringLen(psz, len);
    if (!bstrNew) return FALSE;
    SysFreeString(*pbstr);
    *pbstr = bstrNew;
    return TRUE;
}

COMRT_EXPORT void SysFreeString(BSTR bstrString) {
    if (bstrString) std::free(BlockOf(bstrString));
}

COMRT_EXPORT UINT SysStringLen(BSTR pbstr) { return SysStringByteLen(pbstr) / sizeof(OLECHAR); }

COMRT_EXPORT UINT SysStringByteLen(BSTR bstr) {
    if (!bstr) return 0;
    uint32_t len;
    std::memcpy(&len, BlockOf(bstr), kPrefix);
    return len;
}

}  // extern "C"
