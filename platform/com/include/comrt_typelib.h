// comrt_typelib.h - the description of a server's type library: its
// identity and its classes. comrt.h includes it on both platforms, once the
// platform's base types are declared.
#pragma once

struct COMRT_COCLASSDESC {
    const CLSID* pclsid;
    LPCOLESTR pszName;
    LPCOLESTR pszDocString;
    WORD wTypeFlags;
};
struct COMRT_TYPELIBDESC {
    const GUID* plibid;
    LPCOLESTR pszName;
    LPCOLESTR pszDocString;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    LCID lcid;
    SYSKIND syskind;
    WORD wLibFlags;
    ULONG cCoClasses;
    const COMRT_COCLASSDESC* rgCoClasses;
};
