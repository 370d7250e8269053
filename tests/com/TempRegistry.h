// TempRegistry.h - a private registry store for one test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "comrt.h"

// Points COMRT_REGISTRY at a fresh file in a temporary directory for the
// length of a test and removes the directory afterwards.
class CTempRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/comrt-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        m_store = m_dir + "/registry.reg";
        setenv("COMRT_REGISTRY", m_store.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("COMRT_REGISTRY");
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    std::string ReadStoreText() const {
        std::ifstream in(m_store);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Replaces the store file as another process would. The runtime uses
    // only a store its owner alone can write, whatever the umask.
    void WriteStoreText(const std::string& text) const {
        std::string tmp = m_store + ".edit";
        {
            std::ofstream out(tmp);
            out << text;
        }
        std::filesystem::permissions(tmp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        std::filesystem::rename(tmp, m_store);
    }

    std::string m_dir;
    std::string m_store;
};

// Wide text from ASCII/UTF-8 test literals.
inline std::u16string W(const char* s) {
    std::u16string w;
    int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
    w.resize(n);
    MultiByteToWideChar(CP_UTF8, 0, s, -1, w.data(), n);
    w.pop_back();
    return w;
}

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
