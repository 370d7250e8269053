// Version.cpp - the tool's version and the provider's.
#include "Version.h"

#include "Errors.h"
#include "System.h"
#include "Text.h"

#include <server/VersionInfo.h>

#include <cstdio>
#include <vector>

#ifndef TARNWELL_TOOL_VERSION
// Builds the version text from the tool's own version, which the build may define before this
// fallback applies, and from the provider's. The provider is found by going from ProgID to CLSID
// to registered server path, then loading that library and querying its version export. Results
// are gathered into strings while the library is loaded and put together after it is closed. A
// failure at any of these steps becomes a message in place of the version details.
#define TARNWELL_TOOL_VERSION "0.0"
#endif

namespace tarnwell {

namespace {

// The InprocServer32 path registered for the class, or "".
std::string ServerPath(const CLSID& clsid) {
    OLECHAR szClsid[CHARS_IN_GUID];
    // A failed conversion, a missing key and a value that is not a plain REG_SZ all end in the
    // same empty path, which the caller reports as no registered library.
    if (!StringFromGUID2(clsid, szClsid, CHARS_IN_GUID)) return std::string();
    OleString key = OLESTR("CLSID\\") + OleString(szClsid) + OLESTR("\\InprocServer32");
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) return std::string();
    DWORD type = 0, cb = 0;
    std::string path;
    if (RegQueryValueExW(hKey, nullptr, nullptr, &type, nullptr, &cb) == ERROR_SUCCESS && type == REG_SZ && cb) {
        // cb counts bytes. The extra zeroed element ends the string even if the stored value has
        // no terminator: 10 bytes of 2-byte characters give a buffer of 6.
        std::vector<WCHAR> buffer(cb / sizeof(WCHAR) + 1, 0);
        if (RegQueryValueExW(hKey, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &cb) ==
            ERROR_SUCCESS)
            path = Utf16ToUtf8(buffer.data());
    }
    RegCloseKey(hKey);
    return path;
}

// Each DWORD holds two 16-bit parts, high half first: 0x00010002 and 0x00030004 give 1.2.3.4.
std::string FixedVersion(DWORD ms, DWORD ls) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", unsigned(ms >> 16), unsigned(ms & 0xFFFF), unsigned(ls >> 16),
                  unsigned(ls & 0xFFFF));
    return buf;
}

}  // namespace

std::string ToolVersion() { return TARNWELL_TOOL_VERSION; }

// The text is built up locally and stored in *pText only on success; the early returns leave the
// reason there instead.
bool QueryProviderVersion(const std::string& progId, std::string* pText) {
    pText->clear();
    CLSID clsid = GUID_NULL;
    OleString wideProgId = Utf8ToUtf16(progId);
    HRESULT hr = CLSIDFromProgID(wideProgId.c_str(), &clsid);
    if (FAILED(hr)) {
        *pText = progId + " is not registered (" + HResultLabel(hr) + "); run \"tarnwell register\"";
        return false;
    }
    const std::string path = ServerPath(clsid);
    if (path.empty()) {
        *pText = progId + " has no registered server library";
        return false;
    }
    std::string loaderError;
    void* hModule = OpenServerModule(path, &loaderError);
    if (!hModule) {
        *pText = "cannot load " + path + (loaderError.empty() ? std::string() : ": " + loaderError);
        return false;
    }
    auto pQuery =
        reinterpret_cast<LPFNQUERYVERSIONVALUE>(ServerModuleEntry(hModule, TARNWELL_VERSION_QUERY_EXPORT));
    if (!pQuery) {
        *pText = path + " offers no version query";
        // Once the library is open, every way out has to close it, this one included.
        CloseServerModule(hModule);
        return false;
    }
    // Everything is copied before the library is unloaded again.
    std::string text = "provider: " + path + "\n";
    // A name that the string block lacks gives an empty string, and its line is then left out or
    // shown without that part.
    auto stringValue = [&](const OLECHAR* name) -> std::string {
        LPCVOID pv = nullptr;
        UINT len = 0;
        OleString block = OleString(OLESTR("\\StringFileInfo\\040904B0\\")) + name;
        if (pQuery(block.c_str(), &pv, &len) != S_OK || !pv) return std::string();
        return Utf16ToUtf8(static_cast<const WCHAR*>(pv));
    };
    const std::string description = stringValue(OLESTR("FileDescription"));
    const std::string product = stringValue(OLESTR("ProductName"));
    const std::string fileVersion = stringValue(OLESTR("FileVersion"));
    const std::string productVersion = stringValue(OLESTR("ProductVersion"));
    std::string fixedFile, fixedProduct;
    LPCVOID pv = nullptr;
    UINT len = 0;
    // The size is checked before the cast and the signature before the numbers are used, so a
    // short or foreign block just leaves both fixed versions empty.
    if (pQuery(OLESTR("\\"), &pv, &len) == S_OK && pv && len >= sizeof(VS_FIXEDFILEINFO)) {
        const auto* pFixed = static_cast<const VS_FIXEDFILEINFO*>(pv);
        if (pFixed->dwSignature == VS_FFI_SIGNATURE) {
            fixedFile = FixedVersion(pFixed->dwFileVersionMS, pFixed->dwFileVersionLS);
            fixedProduct = FixedVersion(pFixed->dwProductVersionMS, pFixed->dwProductVersionLS);
        }
    }
    // From here on pv and pQuery must not be used, as both may point into the unloaded library;
    // the lines below work on copies.
    CloseServerModule(hModule);

    if (!description.empty()) text += "  FileDescription: " + description + "\n";
    if (!product.empty()) text += "  ProductName: " + product + "\n";
    // The string block and the fixed block may name different versions;
    // both are shown as they stand.
    if (!fileVersion.empty() || !fixedFile.empty())
        text += "  FileVersion: " + fileVersion + (fixedFile.empty() ? "" : " (fixed block " + fixedFile + ")") + "\n";
    if (!productVersion.empty() || !fixedProduct.empty())
        text += "  ProductVersion: " + productVersion +
                (fixedProduct.empty() ? "" : " (fixed block " + fixedProduct + ")") + "\n";
    *pText = text;
    return true;
}

// On success the provider text already ends in a newline and carries its own label; a failure
// reason has neither, so both are added here. A missing provider therefore does not stop the
// tool's own version from being shown.
std::string VersionText() {
    std::string text = "tarnwell " + ToolVersion() + "\n";
    std::string provider;
    if (QueryProviderVersion("Tarnwell.XML", &provider))
        text += provider;
    else
        text += "provider: " + provider + "\n";
    return text;
}

}  // namespace tarnwell
