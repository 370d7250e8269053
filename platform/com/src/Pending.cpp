// Pending.cpp - entry points whose implementation is still being written.
#include "ComrtInternal.h"

extern "C" {
COMRT_EXPORT HRESULT CoInitialize(LPVOID) { return S_OK; }
COMRT_EXPORT HRESULT CoInitializeEx(LPVOID, DWORD) { return S_OK; }
COMRT_EXPORT void CoUninitialize() {}
COMRT_EXPORT HRESULT CLSIDFromProgID(LPCOLESTR, LPCLSID p) { if (p) *p = GUID_NULL; return CO_E_CLASSSTRING; }
COMRT_EXPORT HRESULT ProgIDFromCLSID(REFCLSID, LPOLESTR* p) { if (p) *p = nullptr; return REGDB_E_CLASSNOTREG; }
COMRT_EXPORT HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
    if (!pclsid) return E_INVALIDARG;
    if (!lpsz) { *pclsid = GUID_NULL; return S_OK; }
    return comrt::ParseGuid(lpsz, pclsid) ? S_OK : CO_E_CLASSSTRING;
}
COMRT_EXPORT HRESULT CoGetClassObject(REFCLSID, DWORD, LPVOID, REFIID, LPVOID* ppv) { if (ppv) *ppv = nullptr; return REGDB_E_CLASSNOTREG; }
COMRT_EXPORT HRESULT CoCreateInstance(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID* ppv) { if (ppv) *ppv = nullptr; return REGDB_E_CLASSNOTREG; }
COMRT_EXPORT void CoFreeUnusedLibraries() {}
COMRT_EXPORT HRESULT LoadTypeLibFromDescription(const COMRT_TYPELIBDESC*, ITypeLib** pp) { if (pp) *pp = nullptr; return E_NOTIMPL; }
COMRT_EXPORT HRESULT RegisterTypeLib(ITypeLib*, LPCOLESTR, LPCOLESTR) { return E_NOTIMPL; }
COMRT_EXPORT HRESULT UnRegisterTypeLib(REFGUID, WORD, WORD, LCID, SYSKIND) { return E_NOTIMPL; }
}
