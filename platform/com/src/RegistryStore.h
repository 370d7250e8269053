// RegistryStore.h - the persistent key store behind the Reg* calls.
//
// The store is a tree of keys under HKEY_CLASSES_ROOT kept in one text file
// in the .reg export format. Readers take the file as it is on disk (a
// changed file is read again); every change is a read-modify-write under an
// exclusive lock on a side file, written to a temporary file and renamed
// over the store, so concurrent writers keep each other's keys and a writer
// that dies mid-way leaves the previous store in place.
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

struct CRegKey {
    std::u16string m_strName;
    std::vector<CRegValue> m_aValues;                // the default value first, then in order of creation
    std::vector<std::unique_ptr<CRegKey>> m_aKeys;  // sorted by name, ignoring ASCII case

    CRegKey* FindKey(std::u16string_view name) const;
    CRegKey* AddKey(std::u16string_view name);  // the existing key when there is one
    bool RemoveKey(std::u16string_view name);
    CRegValue* FindValue(std::u16string_view name);
    void SetValue(std::u16string_view name, DWORD dwType, std::vector<BYTE> data);
    bool RemoveValue(std::u16string_view name);
};

typedef std::vector<std::u16string> KeyPath;

// Runs fn over the current store. fn's result is returned; ERROR_CANTREAD
// when the store file cannot be read or parsed.
LSTATUS ReadStore(const std::function<LSTATUS(const CRegKey& root)>& fn);

// Runs fn over the latest store under the writers' lock and writes the store
// back when fn succeeds and sets *pbChanged. ERROR_CANTWRITE when it cannot.
LSTATUS ModifyStore(const std::function<LSTATUS(CRegKey& root, bool* pbChanged)>& fn);

// The key at path below root, or nullptr.
CRegKey* FindPath(const CRegKey& root, const KeyPath& path);

// Store text from a tree and back; false on text that is not a store.
std::string SerializeStore(const CRegKey& root);
bool ParseStore(std::string_view text, CRegKey* pRoot);

// The string (REG_SZ or REG_EXPAND_SZ) value of a key, up to its first NUL.
LSTATUS QueryString(const KeyPath& path, std::u16string_view valueName, std::u16string* pOut);

// The file the store lives in: $COMRT_REGISTRY, else a per-user default.
std::string StorePath();

}  // namespace comrt
