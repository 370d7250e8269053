// RegistryStore.h - the persistent key store behind the Reg* calls.
//
// The store is a tree of keys under HKEY_CLASSES_ROOT kept in one text file
// in the .reg export format. Readers take the file as it is on disk (a
// changed file is read again); every change is a read-modify-write under an
// exclusive lock on a side file, written to a temporary file and renamed
// over the store, so concurrent writers keep each other's keys and a writer
// that dies mid-way leaves the previous store in place.
//
// The store decides which servers a consumer loads, so it is used only when
// no one but its owner could have written it: like ssh with its own files,
// the store must be a regular file owned by the user (or root) and writable
// by neither group nor others, and so must the directory it is in. A store
// that is a symbolic link is read and written at the link's target. When a
// store is refused, or cannot be found, read or written, the call posts the
// reason as the thread's error information.
#pragma once

#include "ComrtInternal.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace comrt {

struct CRegValue {
    std::u16string m_strName;  // empty for the key's default value
    DWORD m_dwType = REG_NONE;
    std::vector<BYTE> m_data;
};

// Keys nest at most this deep below the root, in the store file as in calls.
constexpr size_t kMaxKeyDepth = 512;

struct CRegKey {
    std::u16string m_strName;
    std::vector<CRegValue> m_aValues;                // the default value first, then in order of creation
    std::vector<std::unique_ptr<CRegKey>> m_aKeys;  // sorted by name, ignoring ASCII case

    CRegKey() = default;
    CRegKey(const CRegKey&) = delete;
    CRegKey& operator=(const CRegKey&) = delete;
    // Takes the subtree apart in a loop, without recursion or allocation.
    ~CRegKey();

    CRegKey* FindKey(std::u16string_view name) const;
    CRegKey* AddKey(std::u16string_view name);  // the existing key when there is one
    bool RemoveKey(std::u16string_view name);
    CRegValue* FindValue(std::u16string_view name);
    void SetValue(std::u16string_view name, DWORD dwType, std::vector<BYTE> data);
    bool RemoveValue(std::u16string_view name);

private:
    std::unique_ptr<CRegKey> m_pNextToFree;  // the destructor's list of keys still to take apart
};

typedef std::vector<std::u16string> KeyPath;

// Runs fn over the current store. fn's result is returned; ERROR_CANTREAD
// when there is no store path, or the store is refused or cannot be read or
// parsed. A missing store file reads as an empty store.
LSTATUS ReadStore(const std::function<LSTATUS(const CRegKey& root)>& fn);

// Runs fn over the latest store under the writers' lock and writes the store
// back when fn succeeds and sets *pbChanged. ERROR_CANTWRITE when there is
// no store path, or the store or its directory is refused or cannot be
// written; ERROR_CANTREAD when the store there cannot be read (it is then
// left as it is).
LSTATUS ModifyStore(const std::function<LSTATUS(CRegKey& root, bool* pbChanged)>& fn);

// The key at path below root, or nullptr.
CRegKey* FindPath(const CRegKey& root, const KeyPath& path);

// Store text from a tree and back; false on text that is not a store, with
// the line and why in *pWhy when given.
std::string SerializeStore(const CRegKey& root);
bool ParseStore(std::string_view text, CRegKey* pRoot, std::string* pWhy = nullptr);

// The string (REG_SZ or REG_EXPAND_SZ) value of a key, up to its first NUL.
LSTATUS QueryString(const KeyPath& path, std::u16string_view valueName, std::u16string* pOut);

// The file the store lives in: $COMRT_REGISTRY, else the per-user default
// under $XDG_DATA_HOME or $HOME; "" when none of them is set.
std::string StorePath();

}  // namespace comrt
