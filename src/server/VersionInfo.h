// VersionInfo.h - the provider's version information, as a consumer reads
// it.
//
// The shared object carries the version block a Windows DLL keeps in its
// version resource: a string block (language 0x0409, code page 0x04B0) with
// FileDescription, ProductName, InternalName, OriginalFilename, FileVersion
// and ProductVersion, and the fixed block VS_FIXEDFILEINFO. The string block
// names version 1.0.0.3, the fixed block 1.0.0.2; both are reported as they
// stand.
//
// A consumer loads the provider's shared object (the InprocServer32 path of
// the data source's class) and calls its export DllQueryVersionValue, which
// answers sub-block names the way VerQueryValueW does on a version resource:
//
//   "\\"                                        the VS_FIXEDFILEINFO
//   "\\VarFileInfo\\Translation"                one DWORD: language in the
//                                               low word, code page in the high
//   "\\StringFileInfo\\040904B0\\FileVersion"   a string of the string block
//
// The header needs only the COM runtime header, so a consumer can include it
// the way it includes an SDK header.
#pragma once

#include <comrt.h>

// VS_FIXEDFILEINFO and the VS_FFI_, VOS_ and VFT_ values come with the
// platform's version declarations (comrt.h).

// Looks up one sub-block. On success *ppvValue points at data that lives as
// long as the shared object stays loaded (copy it before unloading) and
// *puLen is its length: in characters with the terminator for a string, in
// bytes otherwise.
//
// Results:
//   S_OK           the value was found.
//   E_INVALIDARG   a null argument; the out parameters are left null / 0.
//   HRESULT_FROM_WIN32(ERROR_RESOURCE_TYPE_NOT_FOUND) (0x80070715)
//                  the block has no such sub-block.
// Sub-block names compare without regard to ASCII case, as on Windows.
typedef HRESULT(STDAPICALLTYPE* LPFNQUERYVERSIONVALUE)(LPCOLESTR pszSubBlock, LPCVOID* ppvValue, UINT* puLen);
#define TARNWELL_VERSION_QUERY_EXPORT "DllQueryVersionValue"
