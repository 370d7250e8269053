// RegistryStore.cpp - the key tree, its text form and the store file.
//
// Text form (the .reg export format, UTF-8):
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CLASSES_ROOT\CLSID\{...}]
//   @="Friendly name"
//   "AppID"="{...}"
//   "Count"=dword:00000001
//   "Blob"=hex:01,02,03
//
// Every key has its own section, in tree order, so keys without values
// survive a round trip. A string value whose data is not exactly one
// terminated line of text is written in its hex(1) form instead.
#include "RegistryStore.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace comrt {

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kRootName = "HKEY_CLASSES_ROOT";

// Orders names the way the registry enumerates them: ignoring ASCII case.
bool LessNoCase(std::u16string_view a, std::u16string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char16_t x = FoldAscii(a[i]), y = FoldAscii(b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

}  // namespace

// ------------------------------------------------------------ tree

CRegKey::~CRegKey() {
    // Every key below is moved onto one list, linked through the keys
    // themselves; each is taken off the list with its own children moved
    // on, so it goes away with none left and no destructor nests another.
    std::unique_ptr<CRegKey> list;
    auto moveOnto = [&list](std::vector<std::unique_ptr<CRegKey>>& keys) {
        while (!keys.empty()) {
            std::unique_ptr<CRegKey> key = std::move(keys.back());
            keys.pop_back();
            key->m_pNextToFree = std::move(list);
            list = std::move(key);
        }
    };
    moveOnto(m_aKeys);
    while (list) {
        std::unique_ptr<CRegKey> key = std::move(list);
        list = std::move(key->m_pNextToFree);
        moveOnto(key->m_aKeys);
    }
}

CRegKey* CRegKey::FindKey(std::u16string_view name) const {
    auto it = std::lower_bound(m_aKeys.begin(), m_aKeys.end(), name,
                               [](const std::unique_ptr<CRegKey>& k, std::u16string_view n) {
                                   return LessNoCase(k->m_strName, n);
                               });
    if (it != m_aKeys.end() && EqualNoCase((*it)->m_strName, name)) return it->get();
    return nullptr;
}

CRegKey* CRegKey::AddKey(std::u16string_view name) {
    if (CRegKey* p = FindKey(name)) return p;
    auto it = std::lower_bound(m_aKeys.begin(), m_aKeys.end(), name,
                               [](const std::unique_ptr<CRegKey>& k, std::u16string_view n) {
                                   return LessNoCase(k->m_strName, n);
                               });
    auto key = std::make_unique<CRegKey>();
    key->m_strName = name;
    return m_aKeys.insert(it, std::move(key))->get();
}

bool CRegKey::RemoveKey(std::u16string_view name) {
    for (auto it = m_aKeys.begin(); it != m_aKeys.end(); ++it) {
        if (EqualNoCase((*it)->m_strName, name)) {
            m_aKeys.erase(it);
            return true;
        }
    }
    return false;
}

CRegValue* CRegKey::FindValue(std::u16string_view name) {
    for (auto& v : m_aValues)
        if (EqualNoCase(v.m_strName, name)) return &v;
    return nullptr;
}

void CRegKey::SetValue(std::u16string_view name, DWORD dwType, std::vector<BYTE> data) {
    CRegValue* p = FindValue(name);
    if (!p) {
        // The default value always leads.
        auto pos = name.empty() ? m_aValues.begin() : m_aValues.end();
        p = &*m_aValues.insert(pos, CRegValue{std::u16string(name), REG_NONE, {}});
    }
    p->m_dwType = dwType;
    p->m_data = std::move(data);
}

bool CRegKey::RemoveValue(std::u16string_view name) {
    for (auto it = m_aValues.begin(); it != m_aValues.end(); ++it) {
        if (EqualNoCase(it->m_strName, name)) {
            m_aValues.erase(it);
            return true;
        }
    }
    return false;
}

CRegKey* FindPath(const CRegKey& root, const KeyPath& path) {
    const CRegKey* p = &root;
    for (const auto& name : path) {
        p = p->FindKey(name);
        if (!p) return nullptr;
    }
    return const_cast<CRegKey*>(p);
}

// ------------------------------------------------------------ text form

namespace {

void AppendQuoted(std::string* pOut, std::u16string_view text) {
    pOut->push_back('"');
    for (char c : Utf16ToUtf8(text)) {
        if (c == '"' || c == '\\') pOut->push_back('\\');
        pOut->push_back(c);
    }
    pOut->push_back('"');
}

void AppendHex(std::string* pOut, const std::vector<BYTE>& data) {
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < data.size(); ++i) {
        if (i) pOut->push_back(',');
        pOut->push_back(kHex[data[i] >> 4]);
        pOut->push_back(kHex[data[i] & 0xF]);
    }
}

// The text of REG_SZ data when it is one clean, terminated line.
bool PlainText(const std::vector<BYTE>& data, std::u16string* pText) {
    if (data.size() < 2 || data.size() % 2) return false;
    std::u16string text(data.size() / 2, u'\0');
    std::memcpy(text.data(), data.data(), data.size());
    if (text.back() != 0) return false;
    text.pop_back();
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c < 0x20 || c == 0x7F) return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    *pText = std::move(text);
    return true;
}

void AppendValue(std::string* pOut, const CRegValue& v) {
    if (v.m_strName.empty())
        pOut->push_back('@');
    else
        AppendQuoted(pOut, v.m_strName);
    pOut->push_back('=');
    std::u16string text;
    if (v.m_dwType == REG_SZ && PlainText(v.m_data, &text)) {
        AppendQuoted(pOut, text);
    } else if (v.m_dwType == REG_DWORD && v.m_data.size() == 4) {
        uint32_t dw;
        std::memcpy(&dw, v.m_data.data(), 4);
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", dw);
        *pOut += buf;
    } else if (v.m_dwType == REG_BINARY) {
        *pOut += "hex:";
        AppendHex(pOut, v.m_data);
    } else {
        char buf[24];
        std::snprintf(buf, sizeof buf, "hex(%x):", v.m_dwType);
        *pOut += buf;
        AppendHex(pOut, v.m_data);
    }
    pOut->push_back('\n');
}

// Appends the sections of every key below root, in tree order. The walk
// keeps its own stack and one path that grows and shrinks by a name, so
// neither the depth of the tree nor the length of its paths adds work
// beyond the text written.
void AppendKeys(std::string* pOut, const CRegKey& root) {
    struct CFrame {
        const CRegKey* pKey;
        size_t iNext;    // the next subkey to write
        size_t cchPath;  // the length of the key's path
    };
    std::string path(kRootName);
    std::vector<CFrame> stack{{&root, 0, path.size()}};
    while (!stack.empty()) {
        CFrame& top = stack.back();
        if (top.iNext == top.pKey->m_aKeys.size()) {
            stack.pop_back();
            continue;
        }
        const CRegKey& key = *top.pKey->m_aKeys[top.iNext++];
        path.resize(top.cchPath);
        path += '\\';
        path += Utf16ToUtf8(key.m_strName);
        *pOut += "\n[";
        *pOut += path;
        *pOut += "]\n";
        for (const auto& v : key.m_aValues) AppendValue(pOut, v);
        stack.push_back({&key, 0, path.size()});
    }
}

// Reads a quoted string at s[*pi]; false when it is not one.
bool ReadQuoted(std::string_view s, size_t* pi, std::u16string* pOut) {
    if (*pi >= s.size() || s[*pi] != '"') return false;
    std::string raw;
    for (size_t i = *pi + 1; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            raw.push_back(s[++i]);
        } else if (s[i] == '"') {
            *pi = i + 1;
            *pOut = Utf8ToUtf16(raw);
            return true;
        } else {
            raw.push_back(s[i]);
        }
    }
    return false;
}

bool ReadHexList(std::string_view s, std::vector<BYTE>* pData) {
    pData->clear();
    size_t i = 0;
    auto hexDigit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i == s.size()) break;
        if (i + 1 >= s.size()) return false;
        int hi = hexDigit(s[i]), lo = hexDigit(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        pData->push_back(static_cast<BYTE>(hi * 16 + lo));
        i += 2;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i < s.size()) {
            if (s[i] != ',') return false;
            ++i;
        }
    }
    return true;
}

bool ParseValueLine(std::string_view line, CRegKey* pKey) {
    size_t i = 0;
    std::u16string name;
    if (line[0] == '@') {
        i = 1;
    } else if (!ReadQuoted(line, &i, &name)) {
        return false;
    }
    if (i >= line.size() || line[i] != '=') return false;
    std::string_view data = line.substr(i + 1);
    if (!data.empty() && data[0] == '"') {
        size_t k = 0;
        std::u16string text;
        if (!ReadQuoted(data, &k, &text) || k != data.size()) return false;
        std::vector<BYTE> bytes((text.size() + 1) * 2);
        std::memcpy(bytes.data(), text.c_str(), bytes.size());
        pKey->SetValue(name, REG_SZ, std::move(bytes));
        return true;
    }
    if (data.substr(0, 6) == "dword:") {
        std::string digits(data.substr(6));
        if (digits.size() != 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        uint32_t dw = static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
        std::vector<BYTE> bytes(4);
        std::memcpy(bytes.data(), &dw, 4);
        pKey->SetValue(name, REG_DWORD, std::move(bytes));
        return true;
    }
    DWORD dwType;
    std::string_view list;
    if (data.substr(0, 4) == "hex:") {
        dwType = REG_BINARY;
        list = data.substr(4);
    } else if (data.substr(0, 4) == "hex(") {
        size_t close = data.find("):");
        if (close == std::string_view::npos || close == 4) return false;
        std::string t(data.substr(4, close - 4));
        if (t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos || t.size() > 8) return false;
        dwType = static_cast<DWORD>(std::strtoul(t.c_str(), nullptr, 16));
        list = data.substr(close + 2);
    } else {
        return false;
    }
    std::vector<BYTE> bytes;
    if (!ReadHexList(list, &bytes)) return false;
    pKey->SetValue(name, dwType, std::move(bytes));
    return true;
}

}  // namespace

std::string SerializeStore(const CRegKey& root) {
    std::string out(kHeader);
    out += "\n";
    if (!root.m_aValues.empty()) {
        out += "\n[" + std::string(kRootName) + "]\n";
        for (const auto& v : root.m_aValues) AppendValue(&out, v);
    }
    AppendKeys(&out, root);
    return out;
}

bool ParseStore(std::string_view text, CRegKey* pRoot, std::string* pWhy) {
    pRoot->m_aKeys.clear();
    pRoot->m_aValues.clear();
    size_t iLine = 0;  // of the line being read, counted from 1
    auto refuse = [&](const std::string& why) {
        if (pWhy) *pWhy = "line " + std::to_string(iLine) + ": " + why;
        return false;
    };
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    CRegKey* pKey = nullptr;
    bool bHeader = false;
    std::string pending;  // a line continued with a trailing backslash
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view part = text.substr(pos, end - pos);
        pos = end + 1;
        ++iLine;
        if (!part.empty() && part.back() == '\r') part.remove_suffix(1);
        if (!pending.empty()) {
            while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
        }
        // Long hex lists may go on over several lines, each but the last
        // ending in a backslash.
        if (!part.empty() && part.back() == '\\' && (!pending.empty() || part.find("=hex") != std::string_view::npos)) {
            pending.append(part.substr(0, part.size() - 1));
            continue;
        }
        std::string line = pending + std::string(part);
        pending.clear();
        if (line.empty() || line[0] == ';') continue;
        if (!bHeader) {
            if (line != kHeader && line != "REGEDIT4") return refuse("the store does not begin with its header line");
            bHeader = true;
            continue;
        }
        if (line[0] == '[') {
            if (line.back() != ']') return refuse("a key's section line does not end in ']'");
            std::string path = line.substr(1, line.size() - 2);
            if (path.compare(0, kRootName.size(), kRootName) != 0)
                return refuse("a key lies outside HKEY_CLASSES_ROOT");
            std::string rest = path.substr(kRootName.size());
            pKey = pRoot;
            if (rest.empty()) continue;
            if (rest[0] != '\\') return refuse("a key lies outside HKEY_CLASSES_ROOT");
            size_t k = 1, cDepth = 0;
            while (k <= rest.size()) {
                size_t slash = rest.find('\\', k);
                if (slash == std::string::npos) slash = rest.size();
                if (slash == k) return refuse("a key's path holds an empty name");
                if (++cDepth > kMaxKeyDepth)
                    return refuse("a key is nested deeper than " + std::to_string(kMaxKeyDepth) + " levels");
                pKey = pKey->AddKey(Utf8ToUtf16(rest.substr(k, slash - k)));
                k = slash + 1;
            }
            continue;
        }
        if (!pKey) return refuse("a value stands before the first key's section");
        if (!ParseValueLine(line, pKey)) return refuse("a value line is not in the store's format");
    }
    if (bHeader || text.find_first_not_of(" \t\r\n") == std::string_view::npos) return true;
    return refuse("the store does not begin with its header line");
}

// ------------------------------------------------------------ the file

std::string StorePath() {
    if (const char* p = std::getenv("COMRT_REGISTRY"); p && *p) return p;
    std::string base;
    if (const char* p = std::getenv("XDG_DATA_HOME"); p && *p)
        base = p;
    else if (const char* h = std::getenv("HOME"); h && *h)
        base = std::string(h) + "/.local/share";
    else
        return std::string();  // no shared fallback: a directory others can write is no place for it
    return base + "/tarnwell/registry.reg";
}

namespace {

// Stores larger than this are refused rather than read: a store of a few
// hundred servers takes some hundred kilobytes.
constexpr off_t kMaxStoreBytes = off_t(64) << 20;

// Posts why the store could not be used as the calling thread's error
// information, for the consumer that reports the failed call.
void PostStoreError(const std::string& why) {
    ICreateErrorInfo* pCreate = nullptr;
    if (FAILED(CreateErrorInfo(&pCreate))) return;
    std::u16string description = Utf8ToUtf16(why);
    pCreate->SetSource(const_cast<LPOLESTR>(u"COM runtime registry"));
    pCreate->SetDescription(description.data());
    IErrorInfo* pInfo = nullptr;
    if (SUCCEEDED(pCreate->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&pInfo)))) {
        SetErrorInfo(0, pInfo);
        pInfo->Release();
    }
    pCreate->Release();
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string ModeText(mode_t mode) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04o", unsigned(mode & 07777));
    return buf;
}

// The file the store path names once symbolic links are followed, so that
// the store is written beside its target and a link stays a link. A link
// whose target does not exist yet names where the store will be made.
bool ResolveLinks(std::string path, std::string* pTarget, std::string* pWhy) {
    for (int cLinks = 0; cLinks <= 40; ++cLinks) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *pTarget = path;
            return true;
        }
        std::string target(PATH_MAX, '\0');
        ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || size_t(n) >= target.size()) {
            if (n > 0) errno = ENAMETOOLONG;
            *pWhy = "cannot read the symbolic link " + Quoted(path) + ": " + std::strerror(errno);
            return false;
        }
        target.resize(size_t(n));
        path = target[0] == '/' ? target : DirectoryOf(path) + "/" + target;
    }
    *pWhy = "the registry store path " + Quoted(path) + " goes through too many symbolic links";
    return false;
}

// The ssh rule: owned by the user or root, writable by no group or others.
// pszWhat and path name the file in the reason, built only on a refusal.
bool OwnedAndPrivate(const struct stat& st, const char* pszWhat, const std::string& path, std::string* pWhy) {
    if (st.st_uid != geteuid() && st.st_uid != 0) {
        *pWhy = pszWhat + Quoted(path) + " belongs to user id " + std::to_string(st.st_uid) +
                ", not to this user; it is not used";
        return false;
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        *pWhy = pszWhat + Quoted(path) + " can be written by " + ((st.st_mode & S_IWOTH) ? "others" : "its group") +
                " (mode " + ModeText(st.st_mode) + "); it is not used until only its owner can write it (chmod go-w)";
        return false;
    }
    return true;
}

constexpr char kStore[] = "the registry store ";
constexpr char kStoreDirectory[] = "the registry store's directory ";

std::string NotARegularFile(const std::string& path) {
    return kStore + Quoted(path) + " is not a regular file; it is not used";
}

// Where the store is to be: the directory must pass the ssh rule, and a file
// already there must be a regular one. *pbNoDirectory when the directory
// does not exist yet.
bool CheckStorePlace(const std::string& path, bool* pbNoDirectory, std::string* pWhy) {
    *pbNoDirectory = false;
    const std::string dir = DirectoryOf(path);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            *pbNoDirectory = true;
            return true;
        }
        *pWhy = "cannot reach the registry store's directory " + Quoted(dir) + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *pWhy = kStoreDirectory + Quoted(dir) + " is not a directory";
        return false;
    }
    if (!OwnedAndPrivate(st, kStoreDirectory, dir, pWhy)) return false;
    if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *pWhy = NotARegularFile(path);
        return false;
    }
    return true;
}

// What identifies one version of the store file on disk.
struct CFileStamp {
    bool m_bExists = false;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    off_t m_size = 0;
    timespec m_mtime{};
    timespec m_ctime{};
    bool operator==(const CFileStamp& o) const {
        return m_bExists == o.m_bExists && m_dev == o.m_dev && m_ino == o.m_ino && m_size == o.m_size &&
               m_mtime.tv_sec == o.m_mtime.tv_sec && m_mtime.tv_nsec == o.m_mtime.tv_nsec &&
               m_ctime.tv_sec == o.m_ctime.tv_sec && m_ctime.tv_nsec == o.m_ctime.tv_nsec;
    }
};

CFileStamp StampOf(const struct stat& st) {
    CFileStamp s;
    s.m_bExists = true;
    s.m_dev = st.st_dev;
    s.m_ino = st.st_ino;
    s.m_size = st.st_size;
    s.m_mtime = st.st_mtim;
    s.m_ctime = st.st_ctim;
    return s;
}

CFileStamp StampOf(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return CFileStamp();
    return StampOf(st);
}

// Reads the store file at path (links already followed) if it may be used.
// A missing file is no store yet: *pbMissing, and true.
bool ReadStoreFile(const std::string& path, std::string* pText, CFileStamp* pStamp, bool* pbMissing,
                   std::string* pWhy) {
    *pbMissing = false;
    pText->clear();
    *pStamp = CFileStamp();
    auto what = [&] { return kStore + Quoted(path); };
    auto tooLarge = [&] {
        return what() + " is larger than " + std::to_string(kMaxStoreBytes >> 20) + " MB; it is not read";
    };
    // Not blocking: a FIFO put there must be refused, not waited on.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            *pbMissing = true;
            return true;
        }
        *pWhy = "cannot open " + what() + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (!ok) {
        *pWhy = "cannot read " + what() + ": " + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        *pWhy = NotARegularFile(path);
        ok = false;
    } else if (!OwnedAndPrivate(st, kStore, path, pWhy)) {
        ok = false;
    } else if (st.st_size > kMaxStoreBytes) {
        *pWhy = tooLarge();
        ok = false;
    }
    if (ok) {
        *pStamp = StampOf(st);
        char buf[65536];
        for (;;) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR) continue;
                *pWhy = "cannot read " + what() + ": " + std::strerror(errno);
                ok = false;
                break;
            }
            if (n == 0) break;
            // A file that grows while it is read is held to the same bound.
            if (pText->size() + size_t(n) > size_t(kMaxStoreBytes)) {
                *pWhy = tooLarge();
                ok = false;
                break;
            }
            pText->append(buf, static_cast<size_t>(n));
        }
    }
    close(fd);
    return ok;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Creates the directories leading to path, for the owner alone.
void MakeParents(const std::string& path) {
    for (size_t k = path.find('/', 1); k != std::string::npos; k = path.find('/', k + 1))
        mkdir(path.substr(0, k).c_str(), 0700);
}

// The process's copy of the store, valid for m_strPath as of m_stamp.
struct CStoreCache {
    std::mutex m_mutex;
    std::string m_strPath;
    CFileStamp m_stamp;
    bool m_bValid = false;
    CRegKey m_root;

    // Makes the copy current; false, and why, when the store at path (links
    // followed) may not be used or cannot be read as a store.
    bool Refresh(const std::string& path, bool bForce, std::string* pWhy) {
        bool bNoDirectory;
        if (!CheckStorePlace(path, &bNoDirectory, pWhy)) {
            m_bValid = false;
            return false;
        }
        if (!bForce && m_bValid && path == m_strPath && StampOf(path) == m_stamp) return true;
        m_bValid = false;
        std::string text;
        CFileStamp stamp;
        bool bMissing = bNoDirectory;
        if (!bNoDirectory && !ReadStoreFile(path, &text, &stamp, &bMissing, pWhy)) return false;
        std::string why;
        if (!ParseStore(text, &m_root, &why)) {
            *pWhy = kStore + Quoted(path) + " cannot be read as a store: " + why;
            return false;
        }
        m_strPath = path;
        m_stamp = stamp;
        m_bValid = true;
        return true;
    }
};

CStoreCache& Cache() {
    static CStoreCache* p = new CStoreCache();  // lives until exit, past every static destructor
    return *p;
}

// The store's file with links followed; false, and why, when there is none.
bool LocateStore(std::string* pPath, std::string* pWhy) {
    std::string path = StorePath();
    if (path.empty()) {
        *pWhy = "there is no registry store: COMRT_REGISTRY is not set, and neither XDG_DATA_HOME nor HOME "
                "is set to hold the user's store";
        return false;
    }
    return ResolveLinks(path, pPath, pWhy);
}

// Test hook: milliseconds to wait between writing the new store and putting
// it in place, so a test can stop a writer right in the middle.
void PauseBeforeRename() {
    const char* p = std::getenv("COMRT_REGISTRY_TEST_PAUSE");
    if (!p || !*p) return;
    long ms = std::strtol(p, nullptr, 10);
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Writes the tree to a temporary file beside path and renames it over path.
bool WriteStoreFile(const std::string& path, const CRegKey& root, std::string* pWhy) {
    std::string text = SerializeStore(root);
    std::string tmpl = path + ".tmp.XXXXXX";
    int fd = mkstemp(tmpl.data());
    if (fd < 0) {
        *pWhy = "cannot write the registry store " + Quoted(path) + ": " + std::strerror(errno);
        return false;
    }
    bool ok = WriteAll(fd, text) && fchmod(fd, 0600) == 0 && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok) {
        PauseBeforeRename();
        ok = rename(tmpl.c_str(), path.c_str()) == 0;
    }
    if (!ok) {
        *pWhy = "cannot write the registry store " + Quoted(path) + ": " + std::strerror(errno);
        unlink(tmpl.c_str());
    }
    return ok;
}

}  // namespace

LSTATUS ReadStore(const std::function<LSTATUS(const CRegKey& root)>& fn) {
    CStoreCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.m_mutex);
    std::string path, why;
    if (!LocateStore(&path, &why) || !cache.Refresh(path, false, &why)) {
        PostStoreError(why);
        return ERROR_CANTREAD;
    }
    return fn(cache.m_root);
}

LSTATUS ModifyStore(const std::function<LSTATUS(CRegKey& root, bool* pbChanged)>& fn) {
    CStoreCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.m_mutex);
    std::string path, why;
    bool bNoDirectory = false;
    if (LocateStore(&path, &why)) {
        MakeParents(path);
        if (CheckStorePlace(path, &bNoDirectory, &why) && bNoDirectory)
            why = "cannot create the registry store's directory " + Quoted(DirectoryOf(path));
    }
    if (!why.empty()) {
        PostStoreError(why);
        return ERROR_CANTWRITE;
    }
    std::string lockPath = path + ".lock";
    int fdLock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fdLock < 0) {
        PostStoreError("cannot open the registry store's lock file " + Quoted(lockPath) + ": " + std::strerror(errno));
        return ERROR_CANTWRITE;
    }
    while (flock(fdLock, LOCK_EX) != 0) {
        if (errno != EINTR) {
            PostStoreError("cannot lock the registry store's lock file " + Quoted(lockPath) + ": " +
                           std::strerror(errno));
            close(fdLock);
            return ERROR_CANTWRITE;
        }
    }
    // Another process may have written since we last looked: start from disk.
    LSTATUS status;
    if (!cache.Refresh(path, true, &why)) {
        status = ERROR_CANTREAD;  // never overwrite a store we cannot read
    } else {
        bool bChanged = false;
        status = fn(cache.m_root, &bChanged);
        if (status == ERROR_SUCCESS && bChanged) {
            if (WriteStoreFile(path, cache.m_root, &why))
                cache.m_stamp = StampOf(path);
            else
                status = ERROR_CANTWRITE;
        }
        // A change that did not reach the disk must not linger in memory.
        if (status != ERROR_SUCCESS && bChanged) cache.m_bValid = false;
    }
    flock(fdLock, LOCK_UN);
    close(fdLock);
    if (!why.empty()) PostStoreError(why);
    return status;
}

}  // namespace comrt
