// TestRegistry.h - registry stores for the framework's tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include <support/RegistryTest.h>

#include <comrt.h>

// The store every test uses unless it makes its own.
inline std::string& DefaultTestRegistry() {
    static std::string s_path;
    return s_path;
}
inline void SetDefaultTestRegistry(const std::string& path) {
    DefaultTestRegistry() = path;
    setenv("COMRT_REGISTRY", path.c_str(), 1);
}

// A fresh store for one test, given back to the default afterwards.
class CTempRegistryTest : public testsupport::CTempRegistryTest {
protected:
    const char* StorePrefix() const override { return "atl-reg"; }
};

// The REG_SZ value of HKCR\path (null name: the default value), or
// "<missing>" when the key or the value is not there.
inline std::u16string RegText(const char16_t* path, const char16_t* name = nullptr) {
    HKEY hKey;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return u"<missing>";
    char16_t buf[1024];
    DWORD cb = sizeof buf, type = 0;
    LSTATUS s = RegQueryValueExW(hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &cb);
    RegCloseKey(hKey);
    if (s != ERROR_SUCCESS) return u"<missing>";
    if (type != REG_SZ) return u"<type>";
    return std::u16string(buf, cb / sizeof(char16_t) - 1);
}

inline bool RegKeyExists(const char16_t* path) {
    HKEY hKey;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return false;
    RegCloseKey(hKey);
    return true;
}
