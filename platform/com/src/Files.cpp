// Files.cpp - file attributes, module names and the thread's last error.
//
// A module handle is the handle the dynamic loader gave for the shared
// object (the one DllMain receives, or what GetModuleHandleExW finds); the
// null handle stands for the program itself.
#include "ComrtInternal.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace {

thread_local DWORD t_lastError = ERROR_SUCCESS;

std::string ExecutablePath() {
    std::string path(PATH_MAX, '\0');
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0) return std::string();
    path.resize(static_cast<size_t>(n));
    return path;
}

// The file a loader handle stands for, or an empty string.
std::string PathOfHandle(HMODULE hModule) {
    if (!hModule) return ExecutablePath();
    struct link_map* pMap = nullptr;
    if (dlinfo(hModule, RTLD_DI_LINKMAP, &pMap) != 0 || !pMap) return std::string();
    // The main program's entry has an empty name.
    if (!pMap->l_name || !*pMap->l_name) return ExecutablePath();
    char szReal[PATH_MAX];
    if (realpath(pMap->l_name, szReal)) return szReal;
    return pMap->l_name;
}

}  // namespace

namespace comrt {

void SetLastErrorCode(DWORD code) { t_lastError = code; }

}  // namespace comrt

extern "C" {

COMRT_EXPORT DWORD GetLastError() { return t_lastError; }

COMRT_EXPORT void SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }

COMRT_EXPORT DWORD GetFileAttributesA(LPCSTR lpFileName) {
    if (!lpFileName || !*lpFileName) {
        t_lastError = ERROR_INVALID_PARAMETER;
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat st;
    if (stat(lpFileName, &st) != 0) {
        t_lastError = errno == EACCES ? ERROR_ACCESS_DENIED : errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
        return INVALID_FILE_ATTRIBUTES;
    }
    return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

COMRT_EXPORT BOOL GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule) {
    if (!phModule) {
        t_lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    *phModule = nullptr;
    if ((dwFlags & GET_MODULE_HANDLE_EX_FLAG_PIN) && (dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)) {
        t_lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    void* pHandle = nullptr;
    // A pinned object stays loaded until the process ends, whatever
    // FreeLibrary or an unload of its server asks later.
    int iPin = (dwFlags & GET_MODULE_HANDLE_EX_FLAG_PIN) ? RTLD_NODELETE : 0;
    if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
        Dl_info info;
        struct link_map* pMap = nullptr;
        if (!lpModuleName ||
            !dladdr1(reinterpret_cast<const void*>(lpModuleName), &info, reinterpret_cast<void**>(&pMap),
                     RTLD_DL_LINKMAP) ||
            !pMap) {
            t_lastError = ERROR_MOD_NOT_FOUND;
            return FALSE;
        }
        // Opening the object by the name the loader knows it by finds the
        // loaded one and never loads anything new; the program has no name.
        if (!pMap->l_name || !*pMap->l_name)
            pHandle = dlopen(nullptr, RTLD_LAZY);
        else
            pHandle = dlopen(pMap->l_name, RTLD_LAZY | RTLD_NOLOAD | iPin);
    } else if (!lpModuleName) {
        pHandle = dlopen(nullptr, RTLD_LAZY);
    } else {
        std::string name = comrt::Utf16ToUtf8(lpModuleName);
        pHandle = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | iPin);
    }
    if (!pHandle) {
        t_lastError = ERROR_MOD_NOT_FOUND;
        return FALSE;
    }
    // The handle stays valid while the object is loaded; without the flag the
    // caller owns the reference just taken (and gives it back with FreeLibrary).
    if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) dlclose(pHandle);
    *phModule = pHandle;
    return TRUE;
}

COMRT_EXPORT BOOL FreeLibrary(HMODULE hLibModule) {
    if (!hLibModule) {
        t_lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    return dlclose(hLibModule) == 0 ? TRUE : FALSE;
}

COMRT_EXPORT DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    std::string path = PathOfHandle(hModule);
    if (path.empty()) {
        t_lastError = ERROR_MOD_NOT_FOUND;
        return 0;
    }
    std::u16string wide = comrt::Utf8ToUtf16(path);
    if (!lpFilename || nSize == 0) {
        t_lastError = ERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    // Too small a buffer gets the truncated, terminated name and the full size.
    if (wide.size() >= nSize) {
        std::memcpy(lpFilename, wide.data(), (nSize - 1) * sizeof(WCHAR));
        lpFilename[nSize - 1] = 0;
        t_lastError = ERROR_INSUFFICIENT_BUFFER;
        return nSize;
    }
    std::memcpy(lpFilename, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    t_lastError = ERROR_SUCCESS;
    return static_cast<DWORD>(wide.size());
}

}  // extern "C"
