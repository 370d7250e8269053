// Pending.cpp - entry points whose implementation is still being written.
#include "ComrtInternal.h"

extern "C" {
COMRT_EXPORT HRESULT LoadTypeLibFromDescription(const COMRT_TYPELIBDESC*, ITypeLib** pp) { if (pp) *pp = nullptr; return E_NOTIMPL; }
COMRT_EXPORT HRESULT RegisterTypeLib(ITypeLib*, LPCOLESTR, LPCOLESTR) { return E_NOTIMPL; }
COMRT_EXPORT HRESULT UnRegisterTypeLib(REFGUID, WORD, WORD, LCID, SYSKIND) { return E_NOTIMPL; }
}
