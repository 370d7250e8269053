// VersionInfo.cpp - the version block and its exported query.
#include "server/VersionInfo.h"

#include "common/OleText.h"
#include "server/Export.h"

#include <cstddef>

namespace {

// ERROR_RESOURCE_TYPE_NOT_FOUND: the block has no such sub-block.
constexpr LONG kErrorResourceTypeNotFound = 1813L;

// Each version is two DWORDs of two 16-bit parts: 0x00010000 gives 1.0 and 0x00000002 gives 0.2.
const VS_FIXEDFILEINFO kFixedInfo = {
    VS_FFI_SIGNATURE,
    VS_FFI_STRUCVERSION,
    0x00010000u,  // file version 1.0.0.2
    0x00000002u,
    0x00010000u,  // product version 1.0.0.2
    0x00000002u,
    VS_FFI_FILEFLAGSMASK,
    0,
    VOS_NT_WINDOWS32,
    VFT_DLL,
    0,
    0,
    0,
};

// Language 0x0409 (US English), code page 0x04B0 (Unicode).
const DWORD kTranslation = 0x04B00409u;

struct CVersionString {
    LPCOLESTR pszName;
    LPCOLESTR pszValue;
};
// Nothing ties these version texts to the numbers in kFixedInfo; changing one leaves the other as
// it was.
const CVersionString kStrings[] = {
    {OLESTR("FileDescription"), OLESTR("OLE DB Provider for XML")},
    {OLESTR("FileVersion"), OLESTR("1.0.0.3")},
    {OLESTR("InternalName"), OLESTR("Tarnwell.dll")},
    {OLESTR("OriginalFilename"), OLESTR("Tarnwell.dll")},
    {OLESTR("ProductName"), OLESTR("XML OLE DB Provider")},
    {OLESTR("ProductVersion"), OLESTR("1.0.0.3")},
};

// Language first, then code page, while kTranslation holds the language in its low half. The
// closing backslash leaves just the string's name after the prefix.
const OLECHAR kStringBlockPrefix[] = OLESTR("\\StringFileInfo\\040904B0\\");

}  // namespace

extern "C" TARNWELL_EXPORT HRESULT STDAPICALLTYPE DllQueryVersionValue(LPCOLESTR pszSubBlock, LPCVOID* ppvValue,
                                                                      UINT* puLen) {
    // Cleared before the argument check, so a call that fails still resets whichever out parameter
    // it did pass.
    if (ppvValue) *ppvValue = nullptr;
    if (puLen) *puLen = 0;
    if (pszSubBlock == nullptr || ppvValue == nullptr || puLen == nullptr) return E_INVALIDARG;
    // An empty name counts as the root too.
    if (OleTextEqualsNoCase(pszSubBlock, OLESTR("\\")) || *pszSubBlock == 0) {
        *ppvValue = &kFixedInfo;
        *puLen = sizeof(kFixedInfo);
        return S_OK;
    }
    if (OleTextEqualsNoCase(pszSubBlock, OLESTR("\\VarFileInfo\\Translation"))) {
        *ppvValue = &kTranslation;
        *puLen = sizeof(kTranslation);
        return S_OK;
    }
    LPCOLESTR pszName = nullptr;
    if (OleTextStartsWithNoCase(pszSubBlock, kStringBlockPrefix, &pszName)) {
        for (const CVersionString& s : kStrings) {
            if (!OleTextEqualsNoCase(pszName, s.pszName)) continue;
            *ppvValue = s.pszValue;
            *puLen = static_cast<UINT>(OleTextLength(s.pszValue)) + 1;
            return S_OK;
        }
    }
    // A known prefix with an unlisted name ends here too, with both out parameters still cleared.
    return HRESULT_FROM_WIN32(kErrorResourceTypeNotFound);
}
