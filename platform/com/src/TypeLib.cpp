// TypeLib.cpp - type libraries built from a module's description, and their
// registration keys.
//
// A library and its type infos share one reference count: a type info keeps
// its library alive and the library owns the type infos. Strings of the
// description are copied, so the description may be temporary.
#include "RegistryStore.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace {

// Declared ahead because each class needs the other: the type info forwards its reference count to
// the library, while the library's vector owns type infos. Type info methods that call into the
// library are therefore defined after both classes.
class CTypeLib;

// Copies an optional string into a BSTR out parameter; null stays null.
HRESULT CopyDoc(const std::optional<std::u16string>& text, BSTR* pBstr) {
    // A null out pointer means the caller does not want this string, which counts as success. A
    // present but empty string still goes through the allocation, so only an absent one yields a
    // null BSTR with S_OK.
    if (!pBstr) return S_OK;
    *pBstr = nullptr;
    if (!text) return S_OK;
    *pBstr = comrt::AllocBstr(*text);
    return *pBstr ? S_OK : E_OUTOFMEMORY;
}

// Keeps "not given" apart from "given but empty", and copies the characters so that nothing points
// into the caller's description afterwards.
std::optional<std::u16string> Optional(LPCOLESTR psz) {
    return psz ? std::optional<std::u16string>(psz) : std::nullopt;
}

// Describes one coclass of a library. It has no count of its own and is never deleted through
// Release; its lifetime is that of the library's vector entry.
class CCoClassInfo final : public ITypeInfo {
public:
    // Dereferences pclsid unchecked, so the description must have been validated first.
    // LoadTypeLibFromDescription does that before any library is built.
    CCoClassInfo(CTypeLib* pLib, UINT index, const COMRT_COCLASSDESC& desc)
        : m_pLib(pLib), m_index(index), m_clsid(*desc.pclsid), m_strName(Optional(desc.pszName)),
          m_strDoc(Optional(desc.pszDocString)), m_wTypeFlags(desc.wTypeFlags) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetTypeAttr(TYPEATTR** ppTypeAttr) override;
    STDMETHODIMP GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                  BSTR* pBstrHelpFile) override {
        // The out parameters are cleared before anything can fail, so the caller finds null or
        // zero in them on the error paths too.
        if (pBstrName) *pBstrName = nullptr;
        if (pBstrDocString) *pBstrDocString = nullptr;
        if (pBstrHelpFile) *pBstrHelpFile = nullptr;
        if (pdwHelpContext) *pdwHelpContext = 0;
        // A coclass has no members of its own to document.
        if (memid != MEMBERID_NIL) return TYPE_E_ELEMENTNOTFOUND;
        HRESULT hr = CopyDoc(m_strName, pBstrName);
        if (SUCCEEDED(hr)) hr = CopyDoc(m_strDoc, pBstrDocString);
        // The name may already have been allocated when copying the doc string fails. It is freed
        // and nulled here, so a failed call hands out no string that the caller would have to
        // free.
        if (FAILED(hr) && pBstrName) {
            SysFreeString(*pBstrName);
            *pBstrName = nullptr;
        }
        return hr;
    }
    STDMETHODIMP GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) override;
    // Pairs with the new in GetTypeAttr; the structure must come back here and not go to another
    // allocator.
    STDMETHODIMP_(void) ReleaseTypeAttr(TYPEATTR* pTypeAttr) override { delete pTypeAttr; }

    const CLSID& Clsid() const { return m_clsid; }

private:
    // Not counted: the library owns this object, and a counted pointer back to it would form a
    // cycle that keeps both alive for good.
    CTypeLib* m_pLib;
    UINT m_index;
    CLSID m_clsid;
    std::optional<std::u16string> m_strName, m_strDoc;
    WORD m_wTypeFlags;
};

class CTypeLib final : public ITypeLib {
public:
    explicit CTypeLib(const COMRT_TYPELIBDESC& d)
        : m_libid(*d.plibid), m_strName(Optional(d.pszName)), m_strDoc(Optional(d.pszDocString)),
          m_wMajor(d.wMajorVerNum), m_wMinor(d.wMinorVerNum), m_lcid(d.lcid), m_syskind(d.syskind),
          m_wLibFlags(d.wLibFlags) {
        // Each type info stores the library's address while the library is still under
        // construction. That works because the CCoClassInfo constructor only keeps the pointer and
        // calls nothing on it.
        for (ULONG i = 0; i < d.cCoClasses; ++i)
            m_aInfos.push_back(std::make_unique<CCoClassInfo>(this, static_cast<UINT>(i), d.rgCoClasses[i]));
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_ITypeLib) return E_NOINTERFACE;
        *ppv = static_cast<ITypeLib*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
    STDMETHODIMP_(ULONG) Release() override {
        // The decremented value is held in a local because the object, and with it m_cRef, may be
        // gone by the time of the return. Deleting the library also destroys all its type infos.
        ULONG c = --m_cRef;
        if (c == 0) delete this;
        return c;
    }

    STDMETHODIMP_(UINT) GetTypeInfoCount() override { return static_cast<UINT>(m_aInfos.size()); }
    STDMETHODIMP GetTypeInfo(UINT index, ITypeInfo** ppTInfo) override {
        if (!ppTInfo) return E_INVALIDARG;
        *ppTInfo = nullptr;
        if (index >= m_aInfos.size()) return TYPE_E_ELEMENTNOTFOUND;
        *ppTInfo = m_aInfos[index].get();
        // This takes the reference for the returned type info: its count is the library's, so the
        // caller's later Release on the type info balances it.
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) override {
        if (!ppTinfo) return E_INVALIDARG;
        *ppTinfo = nullptr;
        // Linear search in description order; if two coclasses share a CLSID, the first one is
        // returned.
        for (auto& p : m_aInfos) {
            if (p->Clsid() == guid) {
                *ppTinfo = p.get();
                AddRef();
                return S_OK;
            }
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }
    STDMETHODIMP GetLibAttr(TLIBATTR** ppTLibAttr) override {
        if (!ppTLibAttr) return E_INVALIDARG;
        *ppTLibAttr = new (std::nothrow) TLIBATTR{m_libid, m_lcid, m_syskind, m_wMajor, m_wMinor, m_wLibFlags};
        return *ppTLibAttr ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                  BSTR* pBstrHelpFile) override {
        // Index -1 stands for the library itself.
        if (index != -1) {
            if (index < 0 || static_cast<size_t>(index) >= m_aInfos.size()) return TYPE_E_ELEMENTNOTFOUND;
            // A coclass index is answered by the type info itself, asked with MEMBERID_NIL for its
            // own name and doc string. With two coclasses, indexes 0 and 1 are valid and 2 is not
            // found.
            return m_aInfos[index]->GetDocumentation(MEMBERID_NIL, pBstrName, pBstrDocString, pdwHelpContext,
                                                     pBstrHelpFile);
        }
        if (pBstrHelpFile) *pBstrHelpFile = nullptr;
        if (pdwHelpContext) *pdwHelpContext = 0;
        if (pBstrDocString) *pBstrDocString = nullptr;
        HRESULT hr = CopyDoc(m_strName, pBstrName);
        if (SUCCEEDED(hr)) hr = CopyDoc(m_strDoc, pBstrDocString);
        if (FAILED(hr) && pBstrName) {
            SysFreeString(*pBstrName);
            *pBstrName = nullptr;
        }
        return hr;
    }
    STDMETHODIMP_(void) ReleaseTLibAttr(TLIBATTR* pTLibAttr) override { delete pTLibAttr; }

    LCID Lcid() const { return m_lcid; }
    WORD Major() const { return m_wMajor; }
    WORD Minor() const { return m_wMinor; }

private:
    // Starts at 1, which is the reference handed to whoever created the library. It covers the
    // library and its type infos together, so a caller holding just a type info still keeps
    // everything alive.
    std::atomic<ULONG> m_cRef{1};
    GUID m_libid;
    std::optional<std::u16string> m_strName, m_strDoc;
    WORD m_wMajor, m_wMinor;
    LCID m_lcid;
    SYSKIND m_syskind;
    WORD m_wLibFlags;
    // Filled in the constructor and not changed afterwards, so the raw pointers that GetTypeInfo
    // gives out stay valid as long as the library does.
    std::vector<std::unique_ptr<CCoClassInfo>> m_aInfos;
};

STDMETHODIMP CCoClassInfo::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_ITypeInfo) return E_NOINTERFACE;
    *ppv = static_cast<ITypeInfo*>(this);
    AddRef();
    return S_OK;
}
STDMETHODIMP_(ULONG) CCoClassInfo::AddRef() { return m_pLib->AddRef(); }
// The call may delete the library and this object with it, so nothing here may touch a member
// after it returns.
STDMETHODIMP_(ULONG) CCoClassInfo::Release() { return m_pLib->Release(); }

STDMETHODIMP CCoClassInfo::GetTypeAttr(TYPEATTR** ppTypeAttr) {
    if (!ppTypeAttr) return E_INVALIDARG;
    *ppTypeAttr = nullptr;
    // The parentheses value-initialize the structure, so fields not assigned below start at zero.
    auto* p = new (std::nothrow) TYPEATTR();
    if (!p) return E_OUTOFMEMORY;
    p->guid = m_clsid;
    p->lcid = m_pLib->Lcid();
    p->memidConstructor = MEMBERID_NIL;
    p->memidDestructor = MEMBERID_NIL;
    p->typekind = TKIND_COCLASS;
    p->cImplTypes = 1;  // IUnknown
    p->cbAlignment = sizeof(void*);
    p->wTypeFlags = m_wTypeFlags;
    // A coclass has no version in its description, so it reports the library's.
    p->wMajorVerNum = m_pLib->Major();
    p->wMinorVerNum = m_pLib->Minor();
    *ppTypeAttr = p;
    return S_OK;
}

STDMETHODIMP CCoClassInfo::GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) {
    if (ppTLib) {
        *ppTLib = m_pLib;
        // The out pointer carries a reference of its own, which the caller must release. Either
        // out parameter may be null when it is not wanted.
        m_pLib->AddRef();
    }
    if (pIndex) *pIndex = m_index;
    return S_OK;
}

// ------------------------------------------------------------ registration

const char16_t* SysKindName(SYSKIND syskind) {
    switch (syskind) {
        case SYS_WIN16: return u"win16";
        case SYS_WIN32: return u"win32";
        case SYS_MAC: return u"mac";
        default: return u"win64";
    }
}

// Lowercase hexadecimal without prefix or padding: 10 gives "a" and 0x0409 gives "409". A 32-bit
// value needs at most eight digits and the NUL, so the buffer is large enough.
std::u16string Hex(unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", v);
    return std::u16string(buf, buf + std::char_traits<char>::length(buf));
}

// Both version parts are hexadecimal, so version 1.10 is stored under "1.a". Registering and
// unregistering both build the key here and so agree on its spelling.
std::u16string VersionKey(REFGUID libid, WORD major, WORD minor) {
    return u"TypeLib\\" + comrt::GuidToString(libid) + u"\\" + Hex(major) + u"." + Hex(minor);
}

LSTATUS SetDefault(const std::u16string& path, const std::u16string& value) {
    HKEY hKey;
    LSTATUS s = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr);
    if (s != ERROR_SUCCESS) return s;
    // A null value name selects the key's default value. The size is in bytes and includes the
    // terminating NUL, so "ab" is written as 6 bytes.
    s = RegSetValueExW(hKey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(hKey);
    return s;
}

// Counts the subkeys of HKCR\path; -1 when the key is missing.
int CountSubKeys(const std::u16string& path, bool bOnlyHexNames) {
    comrt::KeyPath kp;
    // Splits the path at backslashes. For "TypeLib\X\1.0" the pieces are "TypeLib", "X" and "1.0";
    // the last one ends at path.size(), which moves k past the end and stops the loop.
    for (size_t k = 0; k <= path.size();) {
        size_t slash = path.find(u'\\', k);
        if (slash == std::u16string::npos) slash = path.size();
        kp.push_back(path.substr(k, slash - k));
        k = slash + 1;
    }
    // Stays -1 also when the store cannot be read, since the callback then does not run. Callers
    // compare with 0, so an unreadable store is never taken for an empty key.
    int count = -1;
    comrt::ReadStore([&](const comrt::CRegKey& root) -> LSTATUS {
        comrt::CRegKey* pKey = comrt::FindPath(root, kp);
        if (!pKey) return ERROR_FILE_NOT_FOUND;
        count = 0;
        for (const auto& sub : pKey->m_aKeys) {
            // Tells locale keys from the others under a version: "409" counts, while "FLAGS" and
            // "HELPDIR" contain letters that are not hexadecimal digits.
            bool bHex = !sub->m_strName.empty() &&
                        sub->m_strName.find_first_not_of(u"0123456789abcdefABCDEF") == std::u16string::npos;
            if (!bOnlyHexNames || bHex) ++count;
        }
        return ERROR_SUCCESS;
    });
    return count;
}

}  // namespace

extern "C" {

COMRT_EXPORT HRESULT LoadTypeLibFromDescription(const COMRT_TYPELIBDESC* pDesc, ITypeLib** pptlib) {
    if (!pptlib) return E_INVALIDARG;
    *pptlib = nullptr;
    if (!pDesc || !pDesc->plibid || (pDesc->cCoClasses && !pDesc->rgCoClasses)) return E_INVALIDARG;
    // The constructors dereference the library id and every CLSID without a check, so all of them
    // are tested before construction starts.
    for (ULONG i = 0; i < pDesc->cCoClasses; ++i)
        if (!pDesc->rgCoClasses[i].pclsid) return E_INVALIDARG;
    try {
        *pptlib = new CTypeLib(*pDesc);
    } catch (const std::bad_alloc&) {
        // If an allocation fails inside the constructor, the parts already built are destroyed and
        // *pptlib keeps the null set above.
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

COMRT_EXPORT HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir) {
    if (!ptlib || !szFullPath) return E_INVALIDARG;
    TLIBATTR* pAttr = nullptr;
    HRESULT hr = ptlib->GetLibAttr(&pAttr);
    if (FAILED(hr)) return hr;
    // Copied so that the allocated structure can go back at once and the returns further down need
    // not release it.
    TLIBATTR attr = *pAttr;
    ptlib->ReleaseTLibAttr(pAttr);
    BSTR bstrName = nullptr, bstrDoc = nullptr;
    hr = ptlib->GetDocumentation(-1, &bstrName, &bstrDoc, nullptr, nullptr);
    if (FAILED(hr)) return hr;
    // The version key shows the help string, else the library's name.
    std::u16string title = bstrDoc ? std::u16string(bstrDoc, SysStringLen(bstrDoc))
                           : bstrName ? std::u16string(bstrName, SysStringLen(bstrName))
                                      : std::u16string();
    SysFreeString(bstrName);
    SysFreeString(bstrDoc);

    std::u16string fullPath(szFullPath);
    std::u16string helpDir;
    if (szHelpDir) {
        helpDir = szHelpDir;
    } else {
        // Without a help directory the module's own is used: "/opt/app/lib.so" gives "/opt/app",
        // and a bare file name gives an empty string.
        size_t slash = fullPath.find_last_of(u"/\\");
        helpDir = slash == std::u16string::npos ? std::u16string() : fullPath.substr(0, slash);
    }
    std::u16string key = VersionKey(attr.guid, attr.wMajorVerNum, attr.wMinorVerNum);
    std::u16string flags;
    for (char c : std::to_string(attr.wLibFlags)) flags.push_back(static_cast<char16_t>(c));
    // Writes four default values: the title on the version key, the module path under locale and
    // platform (such as "1.0\409\win64"), then FLAGS in decimal and HELPDIR. The first failure
    // stops the sequence.
    if (SetDefault(key, title) != ERROR_SUCCESS ||
        SetDefault(key + u"\\" + Hex(attr.lcid) + u"\\" + SysKindName(attr.syskind), fullPath) != ERROR_SUCCESS ||
        SetDefault(key + u"\\FLAGS", flags) != ERROR_SUCCESS || SetDefault(key + u"\\HELPDIR", helpDir) != ERROR_SUCCESS)
        return TYPE_E_REGISTRYACCESS;
    return S_OK;
}

COMRT_EXPORT HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind) {
    std::u16string libKey = u"TypeLib\\" + comrt::GuidToString(libID);
    std::u16string key = VersionKey(libID, wVerMajor, wVerMinor);
    std::u16string lcidKey = key + u"\\" + Hex(lcid);
    // Only the given platform's entry goes first; other platforms and locales of the same version
    // stay registered. An entry that does not exist is reported as an error.
    LSTATUS s = RegDeleteTreeW(HKEY_CLASSES_ROOT, (lcidKey + u"\\" + SysKindName(syskind)).c_str());
    if (s == ERROR_FILE_NOT_FOUND) return TYPE_E_REGISTRYACCESS;
    if (s != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
    // Drop what is left empty: the locale, the version once no locale
    // remains (only FLAGS and HELPDIR), and the library once no version does.
    if (CountSubKeys(lcidKey, false) == 0) RegDeleteKeyW(HKEY_CLASSES_ROOT, lcidKey.c_str());
    // The cleanup must run from the inside out, as each count depends on the deletion before it.
    // The version key still holds FLAGS and HELPDIR, so it needs a tree delete, whereas the locale
    // and library keys are removed only when they have no subkeys.
    if (CountSubKeys(key, true) == 0) RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
    if (CountSubKeys(libKey, false) == 0) RegDeleteKeyW(HKEY_CLASSES_ROOT, libKey.c_str());
    return S_OK;
}

}  // extern "C"
