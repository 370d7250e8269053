// comrt.h - the COM and OLE Automation runtime of this build.
//
// Everything the provider, its platform servers and its consumers need of
// COM: the Windows base types, HRESULT and its codes, GUIDs, IUnknown and
// the other core interfaces, BSTR, VARIANT, task memory, error information,
// activation, the registry and a few Windows services. Names and signatures
// are the platform's own so that code written against this header also
// builds against the real platform headers.
//
// Wide text is UTF-16 held in char16_t. The 8-bit "ANSI code page" is UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#if defined(_WIN32)
// On Windows the platform is the real one: its headers declare everything
// below, and OLECHAR is wchar_t.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <ocidl.h>

// The argument is a quoted character: OLECHR('a') becomes L'a'. The other branch pastes u instead,
// so shared source can write OLECHR and get an OLECHAR on either platform.
#define OLECHR(ch) L##ch

// Characters of a GUID's string form with braces and terminator.
#ifndef CHARS_IN_GUID
#define CHARS_IN_GUID 39
#endif

// The entry points of an in-process server, as a loader calls them.
typedef BOOL(WINAPI* LPFNDLLMAIN)(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved);
typedef HRESULT(STDAPICALLTYPE* LPFNREGISTERSERVER)();

// Exports of a module are listed in its .def file.
#define COMRT_EXPORT

// The description of a server's type library: its identity and classes. On
// this platform the library itself is the module's TYPELIB resource; the
// description names what a module registers and answers for.
#include "comrt_typelib.h"

#else  // the stand-ins of this build

// ---------------------------------------------------------------- base types
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
// Fixed at 32 bits rather than spelled long, because long is 64 bits on many non-Windows 64-bit
// targets and would change the layout of CY and VARIANT.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int INT;
typedef unsigned int UINT;
typedef int BOOL;
typedef BYTE BOOLEAN;
typedef char CHAR;
typedef float FLOAT;
typedef double DOUBLE;
// A UTF-16 unit, not wchar_t, which is commonly 32 bits outside Windows. An L"..." literal
// therefore does not convert to LPCWSTR here.
typedef char16_t WCHAR;
typedef WCHAR OLECHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
// Signed on purpose: the severity sits in bit 31, so a failure code is a negative number and
// SUCCEEDED and FAILED need no more than a sign test.
typedef int32_t HRESULT;
typedef int32_t SCODE;
typedef DWORD LCID;
typedef WORD LANGID;
typedef short VARIANT_BOOL;
typedef unsigned short VARTYPE;
typedef double DATE;
typedef LONG DISPID;
typedef void* HANDLE;
typedef void* HINSTANCE;
typedef HINSTANCE HMODULE;

// Wide text in source: OLESTR("text") is a wide literal and OLECHR('c') a
// wide character (u"" and u'' here, where OLECHAR is char16_t); OleString
// and OleStringView hold wide text of the platform's own character type.
#define OLESTR(str) u##str
// OLECHR('a') becomes u'a', whose type is char16_t and so matches OLECHAR exactly.
#define OLECHR(ch) u##ch

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
// All sixteen bits set, unlike TRUE, which is 1. Comparing a VARIANT_BOOL with TRUE fails for
// VARIANT_TRUE; compare with VARIANT_FALSE or test for nonzero instead.
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

#define STDMETHODCALLTYPE
#define STDAPICALLTYPE
#define WINAPI
#define CALLBACK
#define PURE = 0
// Takes the name alone, with the parameter list following in its own parentheses:
// STDMETHOD(LockServer)(BOOL fLock) PURE expands to virtual HRESULT LockServer(BOOL fLock) = 0.
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
// For definitions outside the class body, where repeating virtual is an error; hence it differs
// from STDMETHOD.
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
// C linkage keeps the exported name unmangled, so a loader can find the entry point by its plain
// name.
#define STDAPI extern "C" HRESULT STDAPICALLTYPE
#define STDAPI_(type) extern "C" type STDAPICALLTYPE
#ifndef EXTERN_C
#define EXTERN_C extern "C"
#endif
// Keeps the symbol visible in the shared object even when the module is compiled with hidden
// visibility as the default.
#define COMRT_EXPORT __attribute__((visibility("default")))

// ---------------------------------------------------------------- HRESULT
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define HRESULT_CODE(hr) ((hr) & 0xFFFF)
// The shift of a negative HRESULT normally brings in copies of the sign bit, and the mask removes
// them. For 0x80070005 the upper half is 0x8007, and masking with 0x1fff leaves 7, FACILITY_WIN32.
#define HRESULT_FACILITY(hr) (((hr) >> 16) & 0x1fff)
#define SEVERITY_SUCCESS 0
#define SEVERITY_ERROR 1
#define FACILITY_NULL 0
#define FACILITY_ITF 4
#define FACILITY_WIN32 7
// Severity goes to bit 31, facility to bit 16 and up, and code to the low bits. MAKE_HRESULT(1, 4,
// 0x200) gives 0x80000000 | 0x40000 | 0x200 = 0x80040200. The code is not masked, so a value above
// 0xFFFF would spill into the facility.
#define MAKE_HRESULT(sev, fac, code) \
    ((HRESULT)(((uint32_t)(sev) << 31) | ((uint32_t)(fac) << 16) | ((uint32_t)(code))))
// Zero stays S_OK and an already negative value passes through unchanged, so converting twice does
// no harm. A positive code gets the Win32 facility: 2 becomes 0x80070002. The argument is
// evaluated twice, so store a call's result in a variable first; a call written inside the macro
// would run twice.
#define HRESULT_FROM_WIN32(x) \
    ((HRESULT)(x) <= 0 ? ((HRESULT)(x)) : ((HRESULT)(((x) & 0x0000FFFF) | (FACILITY_WIN32 << 16) | 0x80000000)))

#define S_OK ((HRESULT)0x00000000L)
// A success code, since it is not negative: SUCCEEDED accepts it. Where S_FALSE means "no" or
// "nothing there", compare with S_OK explicitly.
#define S_FALSE ((HRESULT)0x00000001L)
// The cast matters for this and the other failure codes. Where long is 64 bits, 0x80004001L is a
// positive number and would not equal the negative HRESULT it stands for.
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_ABORT ((HRESULT)0x80004004L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFL)
// The same value as HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), so a converted registry error can be
// compared with it directly. E_HANDLE (6), E_OUTOFMEMORY (14) and E_INVALIDARG (87) match their
// Win32 codes in the same way.
#define E_ACCESSDENIED ((HRESULT)0x80070005L)
#define E_HANDLE ((HRESULT)0x80070006L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define REGDB_E_READREGDB ((HRESULT)0x80040150L)
#define REGDB_E_WRITEREGDB ((HRESULT)0x80040151L)
#define REGDB_E_KEYMISSING ((HRESULT)0x80040152L)
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3L)
#define CO_E_DLLNOTFOUND ((HRESULT)0x800401F8L)
#define CO_E_ERRORINDLL ((HRESULT)0x800401F9L)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0L)
#define CO_E_APPNOTFOUND ((HRESULT)0x800401F5L)
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106L)
#define DISP_E_EXCEPTION ((HRESULT)0x80020009L)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005L)
#define DISP_E_OVERFLOW ((HRESULT)0x8002000AL)
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008L)
#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003L)
#define TYPE_E_ELEMENTNOTFOUND ((HRESULT)0x8002802BL)
#define TYPE_E_LIBNOTREGISTERED ((HRESULT)0x8002801DL)
#define TYPE_E_REGISTRYACCESS ((HRESULT)0x8002801CL)
#define SELFREG_E_CLASS ((HRESULT)0x80040201L)
#define SELFREG_E_TYPELIB ((HRESULT)0x80040200L)

// Win32 error codes used with HRESULT_FROM_WIN32 and the registry calls.
#define ERROR_SUCCESS 0L
// These codes are positive, so SUCCEEDED would take each of them for success. Compare a registry
// result with ERROR_SUCCESS, or convert it with HRESULT_FROM_WIN32 before returning it as an
// HRESULT.
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_MORE_DATA 234L
// The normal end of a RegEnumKeyExW or RegEnumValueW loop, not a failure to report.
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_BADKEY 1010L
#define ERROR_CANTREAD 1012L
#define ERROR_CANTWRITE 1013L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_KEY_DELETED 1018L
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#define ERROR_BAD_PATHNAME 161L

// ---------------------------------------------------------------- GUID
struct GUID {
    // The first three fields are native integers, so their bytes in memory follow the machine's
    // byte order, while Data4 is a plain byte array. The sizes 4 + 2 + 2 + 8 make 16 bytes without
    // padding.
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
// IID and CLSID are aliases of one type, so the compiler does not notice a class id passed where
// an interface id belongs.
typedef GUID IID;
typedef GUID CLSID;
typedef GUID* LPGUID;
typedef IID* LPIID;
typedef CLSID* LPCLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

// Tests Data1 first, which settles many mismatches at once, but the rest is still needed:
// GUID_NULL and IID_IUnknown agree in Data1, Data2 and Data3 and differ only in Data4.
inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           a.Data4[0] == b.Data4[0] && a.Data4[1] == b.Data4[1] && a.Data4[2] == b.Data4[2] &&
           a.Data4[3] == b.Data4[3] && a.Data4[4] == b.Data4[4] && a.Data4[5] == b.Data4[5] &&
           a.Data4[6] == b.Data4[6] && a.Data4[7] == b.Data4[7];
}
inline bool InlineIsEqualGUID(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }

// DEFINE_GUID gives a constant usable in every module; values compare by content.
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

DEFINE_GUID(GUID_NULL, 0x00000000, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);
// A macro for the same constant, not a second object. It is the value callers pass for the
// reserved riid of IDispatch::GetIDsOfNames and Invoke.
#define IID_NULL GUID_NULL
#define CLSID_NULL GUID_NULL
DEFINE_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// Interface ids are a binary contract: separately built modules recognise an interface by these
// exact values, so an id must not change once its interface is in use.
DEFINE_GUID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IDispatch, 0x00020400, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IErrorInfo, 0x1CF2B120, 0x547D, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19);
DEFINE_GUID(IID_ICreateErrorInfo, 0x22F03340, 0x547D, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19);
DEFINE_GUID(IID_ISupportErrorInfo, 0xDF0B3D60, 0x548F, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19);
DEFINE_GUID(IID_IPersist, 0x0000010C, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IObjectWithSite, 0xFC4801A3, 0x2BA9, 0x11CF, 0xA2, 0x29, 0x00, 0xAA, 0x00, 0x3D, 0x73, 0x52);
DEFINE_GUID(IID_IProvideClassInfo, 0xB196B283, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
DEFINE_GUID(IID_ITypeInfo, 0x00020401, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_ITypeLib, 0x00020402, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IConnectionPointContainer, 0xB196B284, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);

// ---------------------------------------------------------------- numbers
union CY {
    struct {
        ULONG Lo;
        LONG Hi;
    };
    // The whole amount as an integer scaled by 10,000: 12.34 is stored as 123400. On a
    // little-endian machine Lo and Hi overlay its low and high halves, which is why Lo is declared
    // first.
    LONGLONG int64;
};
// The value is the 96-bit integer Hi32:Mid32:Lo32 divided by ten to the power of scale, negative
// when sign is DECIMAL_NEG. For -1.5 that is Lo32 = 15, scale = 1 and sign = 0x80.
struct DECIMAL {
    // Occupies the two bytes that hold vt when the DECIMAL lies inside a VARIANT; see decVal
    // there.
    USHORT wReserved;
    union {
        struct {
            BYTE scale;
            BYTE sign;
        };
        // Sets or clears scale and sign in one store. On a little-endian machine sign is the high
        // byte, so scale 2 with a negative sign reads as 0x8002.
        USHORT signscale;
    };
    ULONG Hi32;
    union {
        struct {
            ULONG Lo32;
            ULONG Mid32;
        };
        ULONGLONG Lo64;
    };
};
#define DECIMAL_NEG ((BYTE)0x80)
// Two 32-bit halves of one 64-bit tick count; join them as (high << 32) | low. The struct is
// aligned only to 4 bytes, so copy the halves instead of casting its address to a ULONGLONG
// pointer.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
struct SYSTEMTIME {
    WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};

// ---------------------------------------------------------------- BSTR
// A BSTR points at the first character; the 32-bit byte length sits just
// before it and a terminating NUL follows the text.
typedef OLECHAR* BSTR;
typedef BSTR* LPBSTR;

// ---------------------------------------------------------------- version resources
// The fixed part of a module's version information.
struct VS_FIXEDFILEINFO {
    DWORD dwSignature;  // VS_FFI_SIGNATURE
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    // Tells which bits of dwFileFlags are meaningful; mask the flags with it before testing them.
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};

#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define VS_FFI_STRUCVERSION 0x00010000u
#define VS_FFI_FILEFLAGSMASK 0x0000003Fu
#define VOS_NT_WINDOWS32 0x00040004u
#define VFT_DLL 0x00000002u

// ---------------------------------------------------------------- interfaces
struct IUnknown {
    // On success stores a pointer that already carries a reference for the caller. The order of
    // these three methods fixes the first three vtable slots of every interface derived from
    // IUnknown. No virtual destructor is declared, since it would add slots and change that binary
    // layout; objects are ended through Release instead.
    STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) PURE;
    STDMETHOD_(ULONG, AddRef)() PURE;
    // The object may destroy itself inside this call, so the caller must not touch the pointer
    // afterwards. The returned count is fit only for diagnostics.
    STDMETHOD_(ULONG, Release)() PURE;
};
typedef IUnknown* LPUNKNOWN;

struct IClassFactory : IUnknown {
    // A non-null pUnkOuter asks for aggregation, in which case riid has to be IID_IUnknown. A
    // class that cannot be aggregated answers CLASS_E_NOAGGREGATION.
    STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) PURE;
    // Calls must be paired: each TRUE needs a later FALSE, or the server stays loaded even with no
    // objects left.
    STDMETHOD(LockServer)(BOOL fLock) PURE;
};

struct ITypeInfo;
struct ITypeLib;
// Declared ahead of its body to break a cycle: IDispatch::Invoke takes VARIANT pointers, while a
// VARIANT holds an IDispatch pointer.
struct tagVARIANT;
typedef tagVARIANT VARIANT;
typedef VARIANT VARIANTARG;

struct DISPPARAMS {
    // Arguments are stored last to first: for f(a, b, c), rgvarg[0] is c and rgvarg[2] is a. Named
    // arguments come first in the array, matched by position with rgdispidNamedArgs.
    VARIANTARG* rgvarg;
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};
struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    // The three strings pass to the caller of Invoke, who frees them with SysFreeString.
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    // When not null, the caller runs this function on the structure before reading it, because the
    // strings may not have been filled in yet.
    HRESULT(STDAPICALLTYPE* pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};
// Bits, not alternatives: a caller that cannot tell a method from a property read passes
// DISPATCH_METHOD | DISPATCH_PROPERTYGET, which is 3. Test wFlags with &, not ==.
#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8
#define DISPID_UNKNOWN (-1)

struct IDispatch : IUnknown {
    STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) PURE;
    STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) PURE;
    // rgszNames[0] is the member and any further names are its parameters. A name that is not
    // known gets DISPID_UNKNOWN in its place in rgDispId.
    STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) PURE;
    STDMETHOD(Invoke)(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                      VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) PURE;
};

struct IErrorInfo : IUnknown {
    STDMETHOD(GetGUID)(GUID* pGUID) PURE;
    STDMETHOD(GetSource)(BSTR* pBstrSource) PURE;
    STDMETHOD(GetDescription)(BSTR* pBstrDescription) PURE;
    STDMETHOD(GetHelpFile)(BSTR* pBstrHelpFile) PURE;
    STDMETHOD(GetHelpContext)(DWORD* pdwHelpContext) PURE;
};
// The writing side of an error object. The usual sequence is CreateErrorInfo, the setters,
// QueryInterface for IErrorInfo, then SetErrorInfo, after which the caller releases its own
// references.
struct ICreateErrorInfo : IUnknown {
    STDMETHOD(SetGUID)(REFGUID rguid) PURE;
    STDMETHOD(SetSource)(LPOLESTR szSource) PURE;
    STDMETHOD(SetDescription)(LPOLESTR szDescription) PURE;
    STDMETHOD(SetHelpFile)(LPOLESTR szHelpFile) PURE;
    STDMETHOD(SetHelpContext)(DWORD dwHelpContext) PURE;
};
struct ISupportErrorInfo : IUnknown {
    // Answers S_OK for yes and S_FALSE for no, both of them success codes, so SUCCEEDED cannot
    // tell the answers apart.
    STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) PURE;
};
struct IPersist : IUnknown {
    STDMETHOD(GetClassID)(CLSID* pClassID) PURE;
};
struct IObjectWithSite : IUnknown {
    // The object holds a reference to the new site and releases the old one. A null site detaches
    // it, which also breaks a reference cycle between the object and its host.
    STDMETHOD(SetSite)(IUnknown* pUnkSite) PURE;
    STDMETHOD(GetSite)(REFIID riid, void** ppvSite) PURE;
};
struct IProvideClassInfo : IUnknown {
    STDMETHOD(GetClassInfo)(ITypeInfo** ppTI) PURE;
};

// ---------------------------------------------------------------- VARIANT
enum VARENUM : unsigned short {
    // The low twelve bits name the type and the high bits modify it. A pointer to a LONG is
    // VT_BYREF | VT_I4 = 0x4003; masking that with VT_TYPEMASK gives 3, VT_I4 again.
    VT_EMPTY = 0, VT_NULL = 1, VT_I2 = 2, VT_I4 = 3, VT_R4 = 4, VT_R8 = 5, VT_CY = 6, VT_DATE = 7,
    VT_BSTR = 8, VT_DISPATCH = 9, VT_ERROR = 10, VT_BOOL = 11, VT_VARIANT = 12, VT_UNKNOWN = 13,
    VT_DECIMAL = 14, VT_I1 = 16, VT_UI1 = 17, VT_UI2 = 18, VT_UI4 = 19, VT_I8 = 20, VT_UI8 = 21,
    VT_INT = 22, VT_UINT = 23, VT_VOID = 24, VT_HRESULT = 25, VT_PTR = 26, VT_SAFEARRAY = 27,
    VT_CARRAY = 28, VT_USERDEFINED = 29, VT_LPSTR = 30, VT_LPWSTR = 31, VT_RECORD = 36,
    VT_INT_PTR = 37, VT_UINT_PTR = 38, VT_FILETIME = 64, VT_BLOB = 65, VT_STREAM = 66,
    VT_STORAGE = 67, VT_STREAMED_OBJECT = 68, VT_STORED_OBJECT = 69, VT_BLOB_OBJECT = 70,
    VT_CF = 71, VT_CLSID = 72, VT_VERSIONED_STREAM = 73, VT_BSTR_BLOB = 0xfff, VT_VECTOR = 0x1000,
    VT_ARRAY = 0x2000, VT_BYREF = 0x4000, VT_RESERVED = 0x8000, VT_ILLEGAL = 0xffff,
    // VT_ILLEGALMASKED, VT_TYPEMASK and VT_BSTR_BLOB share the value 0xfff, so no two of them can
    // be case labels in one switch.
    VT_ILLEGALMASKED = 0xfff, VT_TYPEMASK = 0xfff
};

// Eight bytes of header and an eight-byte value make 16 bytes, the same as DECIMAL. Argument
// arrays are stepped by this size across module boundaries, so a wider member would break every
// module not rebuilt with it.
struct tagVARIANT {
    union {
        struct {
            // Says which union member is valid; nothing in the type enforces it. Release the old
            // value before changing vt, or a BSTR or interface reference held here is leaked.
            VARTYPE vt;
            WORD wReserved1;
            WORD wReserved2;
            WORD wReserved3;
            union {
                LONGLONG llVal;
                LONG lVal;
                // Storing a narrow member does not set the rest of the eight bytes, so reading
                // llVal after writing bVal is no way to widen a value.
                BYTE bVal;
                SHORT iVal;
                FLOAT fltVal;
                DOUBLE dblVal;
                VARIANT_BOOL boolVal;
                SCODE scode;
                CY cyVal;
                DATE date;
                BSTR bstrVal;
                IUnknown* punkVal;
                IDispatch* pdispVal;
                BYTE* pbVal;
                SHORT* piVal;
                LONG* plVal;
                LONGLONG* pllVal;
                FLOAT* pfltVal;
                DOUBLE* pdblVal;
                VARIANT_BOOL* pboolVal;
                SCODE* pscode;
                CY* pcyVal;
                DATE* pdate;
                BSTR* pbstrVal;
                IUnknown** ppunkVal;
                IDispatch** ppdispVal;
                DECIMAL* pdecVal;
                tagVARIANT* pvarVal;
                // Overlays the typed pointers above and below, so a VT_BYREF value can be tested
                // for null without knowing its base type.
                void* byref;
                CHAR cVal;
                USHORT uiVal;
                ULONG ulVal;
                ULONGLONG ullVal;
                INT intVal;
                UINT uintVal;
                CHAR* pcVal;
                USHORT* puiVal;
                ULONG* pulVal;
                ULONGLONG* pullVal;
                INT* pintVal;
                UINT* puintVal;
            };
        };
        // Covers the whole structure, header included: its wReserved lies on vt, its scale and
        // sign on wReserved1. Storing a DECIMAL overwrites vt, so assign decVal first and set vt
        // to VT_DECIMAL afterwards.
        DECIMAL decVal;
    };
};
typedef VARIANT* LPVARIANT;

#define V_VT(X) ((X)->vt)
// Yields 0x4000 or 0 rather than 1 or 0, so use it as a condition and do not compare it with TRUE.
#define V_ISBYREF(X) (V_VT(X) & VT_BYREF)
// This and the other value accessors read a member without looking at vt; check V_VT first. The
// argument must be a pointer to the VARIANT.
#define V_I1(X) ((X)->cVal)
#define V_I2(X) ((X)->iVal)
#define V_I4(X) ((X)->lVal)
#define V_I8(X) ((X)->llVal)
#define V_UI1(X) ((X)->bVal)
#define V_UI2(X) ((X)->uiVal)
#define V_UI4(X) ((X)->ulVal)
#define V_UI8(X) ((X)->ullVal)
#define V_INT(X) ((X)->intVal)
#define V_UINT(X) ((X)->uintVal)
#define V_R4(X) ((X)->fltVal)
#define V_R8(X) ((X)->dblVal)
#define V_CY(X) ((X)->cyVal)
#define V_DATE(X) ((X)->date)
#define V_BSTR(X) ((X)->bstrVal)
#define V_BOOL(X) ((X)->boolVal)
#define V_ERROR(X) ((X)->scode)
#define V_UNKNOWN(X) ((X)->punkVal)
#define V_DISPATCH(X) ((X)->pdispVal)
#define V_DECIMAL(X) ((X)->decVal)
#define V_BYREF(X) ((X)->byref)
#define V_VARIANTREF(X) ((X)->pvarVal)
#define V_BSTRREF(X) ((X)->pbstrVal)

// VariantChangeType(Ex) flags.
#define VARIANT_NOVALUEPROP 0x01
// Makes a VT_BOOL convert to the text True or False; without it the text is the number, -1 or 0.
#define VARIANT_ALPHABOOL 0x02
#define VARIANT_NOUSEROVERRIDE 0x04
#define VARIANT_LOCALBOOL 0x10

// ---------------------------------------------------------------- type library
typedef LONG MEMBERID;
typedef DWORD HREFTYPE;
// Passed as memid to ITypeInfo::GetDocumentation it asks about the type itself rather than one of
// its members.
#define MEMBERID_NIL DISPID_UNKNOWN
// The values follow from the order, so TKIND_COCLASS is 5 and TKIND_MAX, a bound and not a kind,
// is 8. Inserting an entry would renumber those after it.
enum TYPEKIND { TKIND_ENUM = 0, TKIND_RECORD, TKIND_MODULE, TKIND_INTERFACE, TKIND_DISPATCH,
                TKIND_COCLASS, TKIND_ALIAS, TKIND_UNION, TKIND_MAX };
enum SYSKIND { SYS_WIN16 = 0, SYS_WIN32, SYS_MAC, SYS_WIN64 };
#define TYPEFLAG_FAPPOBJECT 0x1
#define TYPEFLAG_FCANCREATE 0x2
#define TYPEFLAG_FHIDDEN 0x10
#define TYPEFLAG_FNONEXTENSIBLE 0x80
#define LIBFLAG_FRESTRICTED 0x1
#define LIBFLAG_FCONTROL 0x2
#define LIBFLAG_FHIDDEN 0x4
#define LIBFLAG_FHASDISKIMAGE 0x8

struct TYPEATTR {
    GUID guid;
    LCID lcid;
    DWORD dwReserved;
    MEMBERID memidConstructor;
    MEMBERID memidDestructor;
    LPOLESTR lpstrSchema;
    ULONG cbSizeInstance;
    TYPEKIND typekind;
    WORD cFuncs;
    WORD cVars;
    WORD cImplTypes;
    WORD cbSizeVft;
    WORD cbAlignment;
    WORD wTypeFlags;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
};
struct TLIBATTR {
    GUID guid;
    LCID lcid;
    SYSKIND syskind;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    WORD wLibFlags;
};

// The part of ITypeInfo that a class-information answer needs: the type's
// attributes, its documentation strings and its library.
struct ITypeInfo : IUnknown {
    // The attributes belong to the type information object; give them back through ReleaseTypeAttr
    // on the same object and do not free them directly.
    STDMETHOD(GetTypeAttr)(TYPEATTR** ppTypeAttr) PURE;
    STDMETHOD(GetDocumentation)(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                DWORD* pdwHelpContext, BSTR* pBstrHelpFile) PURE;
    // Returns the library with a reference for the caller to release, and in pIndex this type's
    // position in it, as GetTypeInfo of ITypeLib counts.
    STDMETHOD(GetContainingTypeLib)(ITypeLib** ppTLib, UINT* pIndex) PURE;
    STDMETHOD_(void, ReleaseTypeAttr)(TYPEATTR* pTypeAttr) PURE;
};
struct ITypeLib : IUnknown {
    STDMETHOD_(UINT, GetTypeInfoCount)() PURE;
    STDMETHOD(GetTypeInfo)(UINT index, ITypeInfo** ppTInfo) PURE;
    STDMETHOD(GetTypeInfoOfGuid)(REFGUID guid, ITypeInfo** ppTinfo) PURE;
    STDMETHOD(GetLibAttr)(TLIBATTR** ppTLibAttr) PURE;
    // An index of -1 describes the library itself; from 0 up to the count less one it describes a
    // type.
    STDMETHOD(GetDocumentation)(INT index, BSTR* pBstrName, BSTR* pBstrDocString,
                                DWORD* pdwHelpContext, BSTR* pBstrHelpFile) PURE;
    STDMETHOD_(void, ReleaseTLibAttr)(TLIBATTR* pTLibAttr) PURE;
};

// A module describes its type library with these records (the stand-in for
// the compiled type library resource); LoadTypeLibFromDescription builds an
// ITypeLib over them and RegisterTypeLib writes its TypeLib keys.
#include "comrt_typelib.h"

// ---------------------------------------------------------------- registry
typedef struct HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef LONG LSTATUS;
typedef DWORD REGSAM;
// A fixed handle value, not an address to follow. Going through ULONG_PTR widens it without sign
// extension, so on a 64-bit target it stays 0x80000000.
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000)
#define REG_NONE 0
// Sizes of string data are in bytes and include the terminator: the text abc takes (3 + 1) * 2 =
// 8.
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
// Includes KEY_QUERY_VALUE (0x1) and KEY_ENUMERATE_SUB_KEYS (0x8), while KEY_WRITE includes
// KEY_SET_VALUE (0x2) and KEY_CREATE_SUB_KEY (0x4). Code that both reads and writes through one
// handle needs the two combined.
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F
#define REG_OPTION_NON_VOLATILE 0
#define REG_CREATED_NEW_KEY 1
#define REG_OPENED_EXISTING_KEY 2

// ---------------------------------------------------------------- threads
struct CRITICAL_SECTION {
    void* pImpl;  // a recursive mutex owned by the runtime
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;

// ---------------------------------------------------------------- constants
#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define COINIT_APARTMENTTHREADED 0x2
// Zero, so it cannot be found with &; the multithreaded case is the absence of
// COINIT_APARTMENTTHREADED.
#define COINIT_MULTITHREADED 0x0
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3
// 32 hex digits, 4 hyphens, 2 braces and the terminator make 39, the smallest buffer
// StringFromGUID2 can fill.
#define CHARS_IN_GUID 39
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_NEUTRAL 0x0000
#define CP_ACP 0
#define CP_UTF8 65001
// All bits set, so it also seems to contain FILE_ATTRIBUTE_DIRECTORY. Compare with this value
// before testing single attribute bits.
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define FILE_ATTRIBUTE_DIRECTORY 0x10
#define FILE_ATTRIBUTE_NORMAL 0x80
#define MAX_PATH 260
#define MB_ERR_INVALID_CHARS 0x8
#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x1
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x2
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x4

// Signatures of a server's exports, as the runtime calls them.
typedef BOOL(WINAPI* LPFNDLLMAIN)(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved);
typedef HRESULT(STDAPICALLTYPE* LPFNGETCLASSOBJECT)(REFCLSID, REFIID, LPVOID*);
// S_OK allows unloading and S_FALSE refuses it; compare with S_OK, since SUCCEEDED holds for both.
typedef HRESULT(STDAPICALLTYPE* LPFNCANUNLOADNOW)();
typedef HRESULT(STDAPICALLTYPE* LPFNREGISTERSERVER)();

// ---------------------------------------------------------------- functions
extern "C" {
// BSTR
COMRT_EXPORT BSTR SysAllocString(const OLECHAR* psz);
// Copies exactly ui characters, so embedded NULs survive, and adds a terminator. SysAllocString
// stops at the first NUL.
COMRT_EXPORT BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);
COMRT_EXPORT BSTR SysAllocStringByteLen(LPCSTR psz, UINT len);
// The reallocating calls return TRUE or FALSE, not an HRESULT; FALSE is 0 and would pass for S_OK.
COMRT_EXPORT INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
COMRT_EXPORT INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len);
// BSTR and LPOLESTR are one type to the compiler, so it does not object to task memory passed
// here. Only BSTRs from the Sys functions belong in this call; a null BSTR is allowed.
COMRT_EXPORT void SysFreeString(BSTR bstrString);
// Derived from the stored byte length, not by searching for a NUL. A BSTR made from 5 bytes counts
// 2 characters here, while SysStringByteLen still gives 5.
COMRT_EXPORT UINT SysStringLen(BSTR pbstr);
COMRT_EXPORT UINT SysStringByteLen(BSTR bstr);

// VARIANT
COMRT_EXPORT void VariantInit(VARIANTARG* pvarg);
// Uses vt to decide what to free, so the variant must have been initialised before; on raw stack
// memory it would act on a random type.
COMRT_EXPORT HRESULT VariantClear(VARIANTARG* pvarg);
COMRT_EXPORT HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
// Unlike VariantCopy, follows a VT_BYREF source and copies the value it points at, so the result
// does not depend on the caller's variable staying alive.
COMRT_EXPORT HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc);
COMRT_EXPORT HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt);
COMRT_EXPORT HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags,
                                         VARTYPE vt);

// Task memory
COMRT_EXPORT LPVOID CoTaskMemAlloc(SIZE_T cb);
// Keep the result in a separate variable: on failure it is null and the old block is still
// allocated, so overwriting the only pointer would leak it.
COMRT_EXPORT LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
COMRT_EXPORT void CoTaskMemFree(LPVOID pv);

// Error information: one slot per thread for the whole process.
COMRT_EXPORT HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo);
COMRT_EXPORT HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo);
// Takes the object out of the thread's slot and hands its reference to the caller, so a second
// call finds nothing. An empty slot gives S_FALSE.
COMRT_EXPORT HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo);

// Activation
COMRT_EXPORT HRESULT CoInitialize(LPVOID pvReserved);
// Each success, S_FALSE included, needs its own CoUninitialize on the same thread.
// RPC_E_CHANGED_MODE is a failure and must not be balanced.
COMRT_EXPORT HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
COMRT_EXPORT void CoUninitialize();
COMRT_EXPORT HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);
// The returned string is task memory; the caller releases it with CoTaskMemFree, as with
// StringFromCLSID.
COMRT_EXPORT HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID);
COMRT_EXPORT HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
COMRT_EXPORT HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid);
COMRT_EXPORT int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
COMRT_EXPORT HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
COMRT_EXPORT HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid,
                                      LPVOID* ppv);
// Shorthand for CoGetClassObject, CreateInstance on the factory and release of the factory. Get
// the factory directly when creating many objects of one class.
COMRT_EXPORT HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                                      LPVOID* ppv);
COMRT_EXPORT void CoFreeUnusedLibraries();

// Type libraries
COMRT_EXPORT HRESULT LoadTypeLibFromDescription(const COMRT_TYPELIBDESC* pDesc, ITypeLib** pptlib);
COMRT_EXPORT HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir);
COMRT_EXPORT HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind);

// Registry (HKEY_CLASSES_ROOT and keys opened below it)
COMRT_EXPORT LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                                     REGSAM samDesired, void* lpSecurityAttributes, PHKEY phkResult,
                                     DWORD* lpdwDisposition);
COMRT_EXPORT LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
COMRT_EXPORT LSTATUS RegCloseKey(HKEY hKey);
COMRT_EXPORT LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                                    DWORD cbData);
COMRT_EXPORT LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD* lpReserved, DWORD* lpType, BYTE* lpData,
                                      DWORD* lpcbData);
// lpcchName goes in as the buffer size in characters and comes out as the name's length without
// its terminator, so reset it before every call. Deleting keys while counting the index upwards
// skips entries.
COMRT_EXPORT LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD* lpcchName, DWORD* lpReserved,
                                   LPWSTR lpClass, DWORD* lpcchClass, FILETIME* lpftLastWriteTime);
COMRT_EXPORT LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, DWORD* lpcchValueName,
                                   DWORD* lpReserved, DWORD* lpType, BYTE* lpData, DWORD* lpcbData);
// Refuses a key that still has subkeys; RegDeleteTreeW removes those as well.
COMRT_EXPORT LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
COMRT_EXPORT LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
COMRT_EXPORT LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey);

// Threads and locale
COMRT_EXPORT LCID GetThreadLocale();
COMRT_EXPORT BOOL SetThreadLocale(LCID Locale);
COMRT_EXPORT void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
// FALSE (with ERROR_OUTOFMEMORY) when the section cannot be made; the spin count is ignored.
COMRT_EXPORT BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount);
COMRT_EXPORT void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
COMRT_EXPORT void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
COMRT_EXPORT void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
COMRT_EXPORT LONG InterlockedIncrement(LONG volatile* lpAddend);
// Returns the new value. A Release method must decide on this result, not on a second read of the
// counter, which another thread may have changed meanwhile.
COMRT_EXPORT LONG InterlockedDecrement(LONG volatile* lpAddend);

// Files, modules and text
COMRT_EXPORT DWORD GetFileAttributesA(LPCSTR lpFileName);
// Returns the length without the terminator; a result equal to nSize means the path was cut short
// and a larger buffer is needed.
COMRT_EXPORT DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
COMRT_EXPORT DWORD GetLastError();
COMRT_EXPORT void SetLastError(DWORD dwErrCode);
// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, lpModuleName is any address
// inside the module (a function or variable of it); without it, the module's
// file name, or null for the program. Unless UNCHANGED_REFCOUNT is given the
// caller owns a reference and gives it back with FreeLibrary. PIN keeps the
// module loaded until the process ends (not together with UNCHANGED_REFCOUNT).
COMRT_EXPORT BOOL GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);
COMRT_EXPORT BOOL FreeLibrary(HMODULE hLibModule);
// CP_ACP and CP_UTF8 are both UTF-8 here. Lengths are in bytes / UTF-16 units;
// -1 means "up to and including the terminator"; a zero output size asks for the size.
// Invalid UTF-8 becomes U+FFFD (or fails with MB_ERR_INVALID_CHARS); an unpaired
// surrogate becomes the default character, '?' unless lpDefaultChar gives one.
COMRT_EXPORT int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                                     LPWSTR lpWideCharStr, int cchWideChar);
COMRT_EXPORT int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                                     LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                                     BOOL* lpUsedDefaultChar);
// Counts UTF-16 units, not characters, and leaves out the terminator: a surrogate pair counts as
// 2.
COMRT_EXPORT int lstrlenW(LPCWSTR lpString);
}

#endif  // _WIN32

typedef std::basic_string<OLECHAR> OleString;
// A view need not end in a NUL, so copy it into an OleString before passing it to a function that
// takes LPCWSTR or LPCOLESTR.
typedef std::basic_string_view<OLECHAR> OleStringView;
