// Registry.cpp - the Reg* calls over the key store.
//
// An open key is a handle naming the key's path, not a node of the tree:
// the store may be read again from disk between two calls, and a key that
// another process deleted meanwhile answers ERROR_KEY_DELETED. Handles are
// checked against the set of open ones, so a stale or foreign handle gives
// ERROR_INVALID_HANDLE rather than a crash.
#include "RegistryStore.h"

#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

// What an HKEY points at: the key's path as a list of names from the root. It holds no pointer
// into the store, so each call looks the path up again.
struct HKEY__ {
    comrt::KeyPath m_path;
};

namespace {

using comrt::CRegKey;
using comrt::CRegValue;
using comrt::KeyPath;

constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxValueName = 16383;

// The open handles. The mutex guards the set and also the lifetime of the HKEY__ objects in it:
// they are read and deleted only while it is held.
struct CHandleTable {
    std::mutex m_mutex;
    std::unordered_set<HKEY> m_set;
};
CHandleTable& Handles() {
    // The table is allocated once and never destroyed, so calls made while the process is shutting
    // down still find it.
    static CHandleTable* p = new CHandleTable();
    return *p;
}

// Turns a handle into a path. The predefined root has the empty path and never enters the table.
// Other paths are copied out under the lock, so a RegCloseKey on another thread cannot free the
// object in the middle of the copy.
LSTATUS PathOf(HKEY hKey, KeyPath* pPath) {
    pPath->clear();
    if (hKey == HKEY_CLASSES_ROOT) return ERROR_SUCCESS;
    CHandleTable& t = Handles();
    std::lock_guard<std::mutex> lock(t.m_mutex);
    // The set is searched by pointer value alone, so the handle is not dereferenced until it is
    // known to be open.
    if (!hKey || !t.m_set.count(hKey)) return ERROR_INVALID_HANDLE;
    *pPath = hKey->m_path;
    return ERROR_SUCCESS;
}

// Takes over the path and registers a new handle for it. *phkResult is written only on success,
// and a handle that could not be entered in the set is deleted again, since PathOf would refuse it
// anyway.
LSTATUS NewHandle(KeyPath path, PHKEY phkResult) {
    HKEY h = new (std::nothrow) HKEY__{std::move(path)};
    if (!h) return ERROR_OUTOFMEMORY;
    CHandleTable& t = Handles();
    std::lock_guard<std::mutex> lock(t.m_mutex);
    try {
        t.m_set.insert(h);
    } catch (const std::bad_alloc&) {
        delete h;
        return ERROR_OUTOFMEMORY;
    }
    *phkResult = h;
    return ERROR_SUCCESS;
}

bool HasControlChar(std::u16string_view s) {
    for (char16_t c : s)
        if (c < 0x20) return true;
    return false;
}

// Appends the components of a relative key path. A trailing backslash is
// allowed; a leading or doubled one is not.
LSTATUS AppendSubKey(LPCWSTR lpSubKey, KeyPath* pPath) {
    // A null or empty subkey adds nothing, so the call then applies to the key of the handle
    // itself.
    if (!lpSubKey || !*lpSubKey) return ERROR_SUCCESS;
    std::u16string_view s(lpSubKey);
    size_t k = 0;
    // For "A\B\" the starts are 0 and 2, and then k is 4, the length, which ends the loop and so
    // accepts the trailing backslash. For "\A" or "A\\B" a backslash sits right at k, which gives
    // an empty name and ERROR_BAD_PATHNAME.
    while (k < s.size()) {
        size_t slash = s.find(u'\\', k);
        if (slash == std::u16string_view::npos) slash = s.size();
        std::u16string_view name = s.substr(k, slash - k);
        if (name.empty()) return ERROR_BAD_PATHNAME;
        // On an error the components before the bad one are already in *pPath, so callers must
        // drop the path when the status is not ERROR_SUCCESS.
        if (name.size() > kMaxKeyName || HasControlChar(name)) return ERROR_INVALID_PARAMETER;
        pPath->emplace_back(name);
        k = slash + 1;
    }
    return ERROR_SUCCESS;
}

// A null name means the same as an empty one. The view points into the caller's string and is
// valid only as long as that string is, so it must not be kept beyond the call.
LSTATUS ValueNameOf(LPCWSTR lpValueName, std::u16string_view* pName) {
    *pName = lpValueName ? std::u16string_view(lpValueName) : std::u16string_view();
    if (pName->size() > kMaxValueName || HasControlChar(*pName)) return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

// Copies a value's type and data out with the size-query rules of the call.
LSTATUS CopyData(const CRegValue& v, DWORD* lpType, BYTE* lpData, DWORD* lpcbData) {
    // The type is delivered before the size is looked at, so a caller gets it from a size query
    // and with ERROR_MORE_DATA too.
    if (lpType) *lpType = v.m_dwType;
    DWORD cb = static_cast<DWORD>(v.m_data.size());
    if (!lpcbData) return lpData ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    if (!lpData) {
        *lpcbData = cb;
        return ERROR_SUCCESS;
    }
    // With 10 bytes stored and room for 4, nothing is copied, *lpcbData becomes 10 and the caller
    // can retry with a buffer of that size.
    if (*lpcbData < cb) {
        *lpcbData = cb;
        return ERROR_MORE_DATA;
    }
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (cb) std::memcpy(lpData, v.m_data.data(), cb);
    *lpcbData = cb;
    return ERROR_SUCCESS;
}

// Copies a name into a caller's buffer of *lpcch characters, terminator included.
LSTATUS CopyName(std::u16string_view name, LPWSTR lpName, DWORD* lpcchName) {
    if (!lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
    // A name of 3 characters needs room for 4, and success then reports 3. When the room is too
    // small the count stays as it was, so unlike CopyData this does not tell the caller the size
    // needed.
    if (name.size() + 1 > *lpcchName) return ERROR_MORE_DATA;
    std::memcpy(lpName, name.data(), name.size() * sizeof(WCHAR));
    lpName[name.size()] = 0;
    *lpcchName = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

}  // namespace

namespace comrt {

// Reads a text value by path, without a handle. A missing key and a missing value give the same
// ERROR_FILE_NOT_FOUND, and a value that is not text gives ERROR_BADKEY. *pOut is written only on
// success.
LSTATUS QueryString(const KeyPath& path, std::u16string_view valueName, std::u16string* pOut) {
    return ReadStore([&](const CRegKey& root) -> LSTATUS {
        CRegKey* pKey = FindPath(root, path);
        if (!pKey) return ERROR_FILE_NOT_FOUND;
        CRegValue* pValue = pKey->FindValue(valueName);
        if (!pValue) return ERROR_FILE_NOT_FOUND;
        if (pValue->m_dwType != REG_SZ && pValue->m_dwType != REG_EXPAND_SZ) return ERROR_BADKEY;
        // Data is stored as bytes and may have an odd length: 7 bytes give 3 characters and the
        // last byte is dropped.
        std::u16string text(pValue->m_data.size() / 2, u'\0');
        std::memcpy(text.data(), pValue->m_data.data(), text.size() * 2);
        // A stored terminator counts as data, so the text is cut at the first NUL: the 6 bytes of
        // "ab" with its terminator give 2 characters.
        size_t nul = text.find(u'\0');
        if (nul != std::u16string::npos) text.resize(nul);
        *pOut = std::move(text);
        return ERROR_SUCCESS;
    });
}

}  // namespace comrt

extern "C" {

COMRT_EXPORT LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                                     REGSAM samDesired, void* lpSecurityAttributes, PHKEY phkResult,
                                     DWORD* lpdwDisposition) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    // The handle's path and the subkey are kept apart, so that a vanished base key can be told
    // from a subkey that merely has to be created.
    KeyPath base, rel;
    LSTATUS status = PathOf(hKey, &base);
    if (status == ERROR_SUCCESS) status = AppendSubKey(lpSubKey, &rel);
    if (status != ERROR_SUCCESS) return status;
    // A key deeper than the store file may hold would make the store unreadable.
    if (base.size() + rel.size() > comrt::kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
    KeyPath path;
    bool bCreated = false;
    status = comrt::ModifyStore([&](CRegKey& root, bool* pbChanged) -> LSTATUS {
        CRegKey* pKey = comrt::FindPath(root, base);
        if (!pKey) return ERROR_KEY_DELETED;
        path = base;
        // Walks down from the base and adds what is missing. If "A" exists and "A\B" is asked for,
        // only B is added, and one added level is enough to report REG_CREATED_NEW_KEY.
        for (const auto& name : rel) {
            CRegKey* pNext = pKey->FindKey(name);
            if (!pNext) {
                pNext = pKey->AddKey(name);
                bCreated = true;
            }
            // The new handle's path takes the name as the store holds it, not as the caller
            // spelled it.
            path.push_back(pNext->m_strName);
            pKey = pNext;
        }
        *pbChanged = bCreated;
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
    if (lpdwDisposition) *lpdwDisposition = bCreated ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return NewHandle(std::move(path), phkResult);
}

// Walks the path like RegCreateKeyExW but adds nothing: the first missing component ends it with
// ERROR_FILE_NOT_FOUND, while a missing base key gives ERROR_KEY_DELETED.
COMRT_EXPORT LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    KeyPath base, rel;
    LSTATUS status = PathOf(hKey, &base);
    if (status == ERROR_SUCCESS) status = AppendSubKey(lpSubKey, &rel);
    if (status != ERROR_SUCCESS) return status;
    KeyPath path;
    status = comrt::ReadStore([&](const CRegKey& root) -> LSTATUS {
        CRegKey* pKey = comrt::FindPath(root, base);
        if (!pKey) return ERROR_KEY_DELETED;
        path = base;
        for (const auto& name : rel) {
            pKey = pKey->FindKey(name);
            if (!pKey) return ERROR_FILE_NOT_FOUND;
            path.push_back(pKey->m_strName);
        }
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
    return NewHandle(std::move(path), phkResult);
}

COMRT_EXPORT LSTATUS RegCloseKey(HKEY hKey) {
    // The root is not a table entry and has nothing to free, so closing it succeeds any number of
    // times.
    if (hKey == HKEY_CLASSES_ROOT) return ERROR_SUCCESS;
    CHandleTable& t = Handles();
    std::lock_guard<std::mutex> lock(t.m_mutex);
    // Erasing and deleting happen under one lock, so of two threads closing the same handle only
    // one frees it and the other gets ERROR_INVALID_HANDLE.
    if (!hKey || !t.m_set.erase(hKey)) return ERROR_INVALID_HANDLE;
    delete hKey;
    return ERROR_SUCCESS;
}

COMRT_EXPORT LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                                    DWORD cbData) {
    KeyPath path;
    std::u16string_view name;
    LSTATUS status = PathOf(hKey, &path);
    if (status == ERROR_SUCCESS) status = ValueNameOf(lpValueName, &name);
    if (status != ERROR_SUCCESS) return status;
    // A null pointer is accepted with a size of zero, which stores an empty value.
    if (Reserved != 0 || (!lpData && cbData)) return ERROR_INVALID_PARAMETER;
    std::vector<BYTE> data;
    try {
        // The data is copied before the store is entered, so running out of memory here is
        // answered with the store untouched.
        data.assign(lpData, lpData + cbData);
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
    return comrt::ModifyStore([&](CRegKey& root, bool* pbChanged) -> LSTATUS {
        CRegKey* pKey = comrt::FindPath(root, path);
        if (!pKey) return ERROR_KEY_DELETED;
        CRegValue* pOld = pKey->FindValue(name);
        // Setting the same type and bytes again succeeds without raising *pbChanged, so it is not
        // reported as a change of the store.
        if (pOld && pOld->m_dwType == dwType && pOld->m_data == data) return ERROR_SUCCESS;
        pKey->SetValue(name, dwType, std::move(data));
        *pbChanged = true;
        return ERROR_SUCCESS;
    });
}

COMRT_EXPORT LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD* lpReserved, DWORD* lpType, BYTE* lpData,
                                      DWORD* lpcbData) {
    KeyPath path;
    std::u16string_view name;
    LSTATUS status = PathOf(hKey, &path);
    if (status == ERROR_SUCCESS) status = ValueNameOf(lpValueName, &name);
    if (status != ERROR_SUCCESS) return status;
    // Without a buffer the call is a query: with lpcbData it returns the size, and with neither
    // pointer it only tests that the value exists and delivers its type.
    if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
    return comrt::ReadStore([&](const CRegKey& root) -> LSTATUS {
        CRegKey* pKey = comrt::FindPath(root, path);
        if (!pKey) return ERROR_KEY_DELETED;
        CRegValue* pValue = pKey->FindValue(name);
        if (!pValue) return ERROR_FILE_NOT_FOUND;
        return CopyData(*pValue, lpType, lpData, lpcbData);
    });
}

COMRT_EXPORT LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD* lpcchName, DWORD* lpReserved,
                                   LPWSTR lpClass, DWORD* lpcchClass, FILETIME* lpftLastWriteTime) {
    KeyPath path;
    LSTATUS status = PathOf(hKey, &path);
    if (status != ERROR_SUCCESS) return status;
    if (lpReserved || !lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
    return comrt::ReadStore([&](const CRegKey& root) -> LSTATUS {
        CRegKey* pKey = comrt::FindPath(root, path);
        if (!pKey) return ERROR_KEY_DELETED;
        // The index is a position in the key's current list. Each call reads the store anew, so
        // keys added or removed between two calls can shift the positions of an enumeration.
        if (dwIndex >= pKey->m_aKeys.size()) return ERROR_NO_MORE_ITEMS;
        LSTATUS s = CopyName(pKey->m_aKeys[dwIndex]->m_strName, lpName, lpcchName);
        if (s != ERROR_SUCCESS) return s;
        // Keys carry no class and no write time here.
        if (lpClass && lpcchClass && *lpcchClass) lpClass[0] = 0;
        // Reported as empty even when the caller passed a length but no class buffer.
        if (lpcchClass) *lpcchClass = 0;
        if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
        return ERROR_SUCCESS;
    });
}

COMRT_EXPORT LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, DWORD* lpcchValueName,
                                   DWORD* lpReserved, DWORD* lpType, BYTE* lpData, DWORD* lpcbData) {
    KeyPath path;
    LSTATUS status = PathOf(hKey, &path);
    if (status != ERROR_SUCCESS) return status;
    if (lpReserved || !lpValueName || !lpcchValueName || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
    return comrt::ReadStore([&](const CRegKey& root) -> LSTATUS {
        CRegKey* pKey = comrt::FindPath(root, path);
        if (!pKey) return ERROR_KEY_DELETED;
        if (dwIndex >= pKey->m_aValues.size()) return ERROR_NO_MORE_ITEMS;
        const CRegValue& v = pKey->m_aValues[dwIndex];
        // The name goes out before the data. If the data then does not fit, the name and its
        // length are already written, so a caller that retries must set *lpcchValueName back to
        // the full buffer size first.
        LSTATUS s = CopyName(v.m_strName, lpValueName, lpcchValueName);
        if (s != ERROR_SUCCESS) return s;
        return CopyData(v, lpType, lpData, lpcbData);
    });
}

COMRT_EXPORT LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
    // Only null is refused: an empty string adds no component, so the call then deletes the key
    // that the handle itself names.
    if (!lpSubKey) return ERROR_INVALID_PARAMETER;
    KeyPath path;
    LSTATUS status = PathOf(hKey, &path);
    if (status == ERROR_SUCCESS) status = AppendSubKey(lpSubKey, &path);
    if (status != ERROR_SUCCESS) return status;
    if (path.empty()) return ERROR_ACCESS_DENIED;  // the root stays
    return comrt::ModifyStore([&](CRegKey& root, bool* pbChanged) -> LSTATUS {
        // The path has at least one component here, since the root was turned away above, so end()
        // - 1 is valid. A key directly below the root gets an empty parent path, which stands for
        // the root.
        KeyPath parentPath(path.begin(), path.end() - 1);
        CRegKey* pParent = comrt::FindPath(root, parentPath);
        CRegKey* pKey = pParent ? pParent->FindKey(path.back()) : nullptr;
        if (!pKey) return ERROR_FILE_NOT_FOUND;
        // Only subkeys prevent the deletion; the key's values go with it. RegDeleteTreeW is the
        // call that takes subkeys along.
        if (!pKey->m_aKeys.empty()) return ERROR_ACCESS_DENIED;
        // Handles still open on the key stay in the table, and later calls that look up their path
        // answer ERROR_KEY_DELETED unless the key has been created again.
        pParent->RemoveKey(path.back());
        *pbChanged = true;
        return ERROR_SUCCESS;
    });
}

COMRT_EXPORT LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    KeyPath path;
    std::u16string_view name;
    LSTATUS status = PathOf(hKey, &path);
    if (status == ERROR_SUCCESS) status = ValueNameOf(lpValueName, &name);
    if (status != ERROR_SUCCESS) return status;
    return comrt::ModifyStore([&](CRegKey& root, bool* pbChanged) -> LSTATUS {
        CRegKey* pKey = comrt::FindPath(root, path);
        if (!pKey) return ERROR_KEY_DELETED;
        // A missing value is an error and leaves *pbChanged alone, so only a real removal counts
        // as a change.
        if (!pKey->RemoveValue(name)) return ERROR_FILE_NOT_FOUND;
        *pbChanged = true;
        return ERROR_SUCCESS;
    });
}

COMRT_EXPORT LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
    KeyPath base, rel;
    LSTATUS status = PathOf(hKey, &base);
    if (status == ERROR_SUCCESS) status = AppendSubKey(lpSubKey, &rel);
    if (status != ERROR_SUCCESS) return status;
    return comrt::ModifyStore([&](CRegKey& root, bool* pbChanged) -> LSTATUS {
        CRegKey* pBase = comrt::FindPath(root, base);
        if (!pBase) return ERROR_KEY_DELETED;
        if (rel.empty()) {
            // Without a subkey the key itself stays and loses its contents.
            *pbChanged = !pBase->m_aKeys.empty() || !pBase->m_aValues.empty();
            // The change flag has to be worked out before this point, because afterwards both
            // lists are empty and a real change would look like none.
            pBase->m_aKeys.clear();
            pBase->m_aValues.clear();
            return ERROR_SUCCESS;
        }
        // For "A\B\C" this is "A\B", looked up from the base key. A single component leaves it
        // empty, and the parent is then the base key itself.
        KeyPath parentRel(rel.begin(), rel.end() - 1);
        CRegKey* pParent = comrt::FindPath(*pBase, parentRel);
        // Unlike RegDeleteKeyW this does not look at the key's own subkeys first, so a key that
        // still has some is removed as well.
        if (!pParent || !pParent->RemoveKey(rel.back())) return ERROR_FILE_NOT_FOUND;
        *pbChanged = true;
        return ERROR_SUCCESS;
    });
}

}  // extern "C"
