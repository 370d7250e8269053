// TempRegistry.h - a private registry store for one test.
#pragma once

#include <support/RegistryTest.h>
#include <support/Text.h>

#include <string>

#include "comrt.h"

// Points COMRT_REGISTRY at a fresh file in a temporary directory for the
// length of a test and removes the directory afterwards.
class CTempRegistryTest : public testsupport::CTempRegistryTest {
protected:
    const char* StorePrefix() const override { return "comrt-test"; }
};

// Wide text from ASCII/UTF-8 test literals.
inline std::u16string W(const char* s) { return testsupport::Utf16(s); }

inline LSTATUS SetString(HKEY hKey, const char16_t* name, const std::u16string& value) {
    return RegSetValueExW(hKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
}

// The REG_SZ value of HKCR\path, or "<error N>".
inline std::u16string GetString(const char16_t* path, const char16_t* name) {
    HKEY hKey;
    LSTATUS s = RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &hKey);
    if (s != ERROR_SUCCESS) return u"<error " + W(std::to_string(s).c_str()) + u">";
    char16_t buf[512];
    DWORD cb = sizeof buf, type = 0;
    s = RegQueryValueExW(hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &cb);
    RegCloseKey(hKey);
    if (s != ERROR_SUCCESS) return u"<error " + W(std::to_string(s).c_str()) + u">";
    if (type != REG_SZ) return u"<type>";
    return std::u16string(buf, cb / sizeof(char16_t) - 1);
}

inline bool KeyExists(const char16_t* path) {
    HKEY hKey;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return false;
    RegCloseKey(hKey);
    return true;
}
