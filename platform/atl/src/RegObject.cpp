// RegObject.cpp - the registry script engine: reads a whole script into a
// tree of keys and values, then registers or unregisters it.
#include <atlbase.h>
#include <atlreg.h>

#include <memory>

namespace {

// Every syntax error and every unknown replacement.
constexpr HRESULT kScriptError = DISP_E_EXCEPTION;

// Steers a key in both directions. Normal is created on registration and deleted on unregistration
// if no subkeys are left. NoRemove stays on unregistration. ForceRemove has its whole tree deleted
// before it is created anew, and again on unregistration. Delete removes the tree on registration
// and does nothing on unregistration.
enum class KeyFlag { Normal, NoRemove, ForceRemove, Delete };

struct CRegValue {
    OleString m_strName;  // empty for the key's default value
    DWORD m_dwType = REG_SZ;
    OleString m_strText;
    DWORD m_dwValue = 0;
};

struct CRegKey;

// One entry of a key's block: a named value or a subkey, in script order.
struct CRegItem {
    // Exactly one of the two pointers is set. The code that walks the tree tests m_pValue and
    // takes m_pKey as present when that is null.
    std::unique_ptr<CRegValue> m_pValue;
    std::unique_ptr<CRegKey> m_pKey;
};

struct CRegKey {
    KeyFlag m_eFlag = KeyFlag::Normal;
    OleString m_strName;
    // Null when the script has no equals sign after the key's name; the default value is then not
    // written.
    std::unique_ptr<CRegValue> m_pDefault;
    std::vector<CRegItem> m_rgItems;
};

struct CRegRoot {
    HKEY m_hKey;
    std::vector<CRegItem> m_rgItems;
};

struct CToken {
    OleString m_strText;
    // Quoted text is not taken as a keyword, brace or equals sign, so a key called val or NoRemove
    // can still be written in quotes.
    bool m_bQuoted = false;
};

bool IsSpace(OLECHAR ch) { return ch == OLECHR(' ') || ch == OLECHR('\t') || ch == OLECHR('\r') || ch == OLECHR('\n'); }

// Folds A to Z only, so keywords and replacement names match whatever the locale; other letters
// must match exactly.
OLECHAR FoldCase(OLECHAR ch) { return (ch >= OLECHR('A') && ch <= OLECHR('Z')) ? OLECHAR(ch - OLECHR('A') + OLECHR('a')) : ch; }

bool EqualsNoCase(const OleString& a, const OLECHAR* b) {
    size_t n = 0;
    for (; b[n]; ++n) {
        if (n >= a.size() || FoldCase(a[n]) != FoldCase(b[n])) return false;
    }
    return n == a.size();
}

bool EqualsNoCase(const OleString& a, const OleString& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

class CScriptParser {
public:
    // Keeps the pointer and a reference, not copies, so the script and the replacements must
    // outlive the parser.
    CScriptParser(LPCOLESTR pszScript, const std::vector<std::pair<OleString, OleString>>& rgRepl)
        : m_psz(pszScript), m_rgRepl(rgRepl) {}

    // Reads a root key and its block in braces, and repeats until the text ends. The end of the
    // script is legal only here, between roots; inside a block ParseBlock turns S_FALSE into an
    // error.
    HRESULT Parse(std::vector<CRegRoot>& rgRoots) {
        CToken tok;
        for (;;) {
            HRESULT hr = Next(tok);
            if (hr == S_FALSE) return S_OK;
            if (FAILED(hr)) return hr;
            CRegRoot root;
            if (tok.m_bQuoted) return kScriptError;
            if (EqualsNoCase(tok.m_strText, OLESTR("HKCR")) || EqualsNoCase(tok.m_strText, OLESTR("HKEY_CLASSES_ROOT")))
                root.m_hKey = HKEY_CLASSES_ROOT;
            else
                return HRESULT_FROM_WIN32(ERROR_BADKEY);
            if (Next(tok) != S_OK || !IsOpen(tok)) return kScriptError;
            hr = ParseBlock(root.m_rgItems);
            if (FAILED(hr)) return hr;
            rgRoots.push_back(std::move(root));
        }
    }

private:
    static bool IsOpen(const CToken& t) { return !t.m_bQuoted && t.m_strText == OLESTR("{"); }
    static bool IsClose(const CToken& t) { return !t.m_bQuoted && t.m_strText == OLESTR("}"); }
    static bool IsEquals(const CToken& t) { return !t.m_bQuoted && t.m_strText == OLESTR("="); }

    // Items up to and including the closing brace.
    HRESULT ParseBlock(std::vector<CRegItem>& rgItems) {
        CToken tok;
        for (;;) {
            HRESULT hr = Next(tok);
            if (hr != S_OK) return FAILED(hr) ? hr : kScriptError;
            if (IsClose(tok)) return S_OK;
            if (IsOpen(tok) || IsEquals(tok)) return kScriptError;
            CRegItem item;
            if (!tok.m_bQuoted && EqualsNoCase(tok.m_strText, OLESTR("val"))) {
                item.m_pValue = std::make_unique<CRegValue>();
                if (Next(tok) != S_OK || IsOpen(tok) || IsClose(tok) || IsEquals(tok)) return kScriptError;
                item.m_pValue->m_strName = tok.m_strText;
                if (Next(tok) != S_OK || !IsEquals(tok)) return kScriptError;
                hr = ParseValue(*item.m_pValue);
                if (FAILED(hr)) return hr;
            } else {
                item.m_pKey = std::make_unique<CRegKey>();
                hr = ParseKey(tok, *item.m_pKey);
                if (FAILED(hr)) return hr;
            }
            rgItems.push_back(std::move(item));
        }
    }

    // A key starting at tok. A key without a block ends where the next
    // token does not continue it; that token is given back to the block.
    HRESULT ParseKey(CToken tok, CRegKey& key) {
        if (!tok.m_bQuoted) {
            if (EqualsNoCase(tok.m_strText, OLESTR("NoRemove"))) key.m_eFlag = KeyFlag::NoRemove;
            else if (EqualsNoCase(tok.m_strText, OLESTR("ForceRemove"))) key.m_eFlag = KeyFlag::ForceRemove;
            else if (EqualsNoCase(tok.m_strText, OLESTR("Delete"))) key.m_eFlag = KeyFlag::Delete;
            if (key.m_eFlag != KeyFlag::Normal) {
                if (Next(tok) != S_OK || IsOpen(tok) || IsClose(tok) || IsEquals(tok)) return kScriptError;
            }
        }
        // Empty quotes or an empty replacement can produce this. RegCreateKeyExW and RegOpenKeyExW
        // open the parent itself for an empty name, so the key's items would land there.
        if (tok.m_strText.empty()) return kScriptError;
        key.m_strName = tok.m_strText;
        HRESULT hr = Next(tok);
        if (FAILED(hr)) return hr;
        if (hr == S_FALSE) return kScriptError;  // a key outside any block end
        if (IsEquals(tok)) {
            key.m_pDefault = std::make_unique<CRegValue>();
            hr = ParseValue(*key.m_pDefault);
            if (FAILED(hr)) return hr;
            hr = Next(tok);
            if (hr != S_OK) return FAILED(hr) ? hr : kScriptError;
        }
        if (IsOpen(tok)) return ParseBlock(key.m_rgItems);
        // No block: the token read belongs to the enclosing block.
        m_bPushedBack = true;
        // One slot is enough, because ParseBlock reads the token back before it parses anything
        // else. In { A B } the token B ends key A, is put back and then starts the next key.
        m_tokPushed = tok;
        return S_OK;
    }

    // "s 'text'" or "d number" after an equals sign.
    HRESULT ParseValue(CRegValue& value) {
        CToken tok;
        if (Next(tok) != S_OK || tok.m_bQuoted) return kScriptError;
        if (EqualsNoCase(tok.m_strText, OLESTR("s"))) {
            value.m_dwType = REG_SZ;
            if (Next(tok) != S_OK) return kScriptError;
            value.m_strText = tok.m_strText;
            return S_OK;
        }
        if (EqualsNoCase(tok.m_strText, OLESTR("d"))) {
            value.m_dwType = REG_DWORD;
            if (Next(tok) != S_OK) return kScriptError;
            return ParseNumber(tok.m_strText, value.m_dwValue);
        }
        return kScriptError;
    }

    // Accepts decimal digits, or hexadecimal ones after 0x. For 0x1F, v goes from 0 to 1 and then
    // to 1 * 16 + 15 = 31. A bare 0x is too short for the prefix test, so it is read as decimal
    // and fails at the x.
    static HRESULT ParseNumber(const OleString& s, DWORD& dw) {
        uint64_t v = 0;
        size_t i = 0;
        unsigned base = 10;
        if (s.size() > 2 && s[0] == OLECHR('0') && (s[1] == OLECHR('x') || s[1] == OLECHR('X'))) {
            base = 16;
            i = 2;
        }
        if (i >= s.size()) return kScriptError;
        for (; i < s.size(); ++i) {
            OLECHAR c = s[i];
            unsigned d;
            if (c >= OLECHR('0') && c <= OLECHR('9')) d = c - OLECHR('0');
            else if (base == 16 && FoldCase(c) >= OLECHR('a') && FoldCase(c) <= OLECHR('f')) d = FoldCase(c) - OLECHR('a') + 10;
            else return kScriptError;
            v = v * base + d;
            // Tested after each digit, so v fits in 32 bits before the next multiplication and the
            // 64-bit sum cannot wrap. 4294967295 passes and 4294967296 fails.
            if (v > 0xFFFFFFFFull) return kScriptError;
        }
        dw = static_cast<DWORD>(v);
        return S_OK;
    }

    // The next token with its replacements made: S_OK, S_FALSE at the end
    // of the script, or a failure.
    HRESULT Next(CToken& tok) {
        if (m_bPushedBack) {
            m_bPushedBack = false;
            tok = m_tokPushed;
            return S_OK;
        }
        tok = CToken();
        while (*m_psz && IsSpace(*m_psz)) ++m_psz;
        if (!*m_psz) return S_FALSE;
        OleString raw;
        if (*m_psz == OLECHR('\'')) {
            tok.m_bQuoted = true;
            ++m_psz;
            for (;;) {
                if (!*m_psz) return kScriptError;  // unterminated text
                if (*m_psz == OLECHR('\'')) {
                    // Two quotes in a row stand for one quote inside the text: 'it''s' gives it's.
                    if (m_psz[1] == OLECHR('\'')) {
                        raw += OLECHR('\'');
                        m_psz += 2;
                        continue;
                    }
                    ++m_psz;
                    break;
                }
                raw += *m_psz++;
            }
        } else {
            while (*m_psz && !IsSpace(*m_psz)) raw += *m_psz++;
        }
        // Replacements are made after the text has been cut into tokens, so a path with spaces
        // stays one token. Unquoted tokens end only at white space, so Key{ is a single token and
        // not a key with a block.
        return Replace(raw, tok.m_strText);
    }

    // Expands %NAME% from the list and turns %% into one percent sign. Inserted text is not
    // scanned again, so a percent sign inside a replacement is kept as it is.
    HRESULT Replace(const OleString& raw, OleString& out) const {
        out.clear();
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != OLECHR('%')) {
                out += raw[i];
                continue;
            }
            size_t j = raw.find(OLECHR('%'), i + 1);
            if (j == OleString::npos) return kScriptError;
            if (j == i + 1) {
                out += OLECHR('%');
            } else {
                OleString name = raw.substr(i + 1, j - i - 1);
                const OleString* pValue = nullptr;
                for (const auto& r : m_rgRepl) {
                    if (EqualsNoCase(r.first, name)) {
                        pValue = &r.second;
                        break;
                    }
                }
                if (pValue == nullptr) return kScriptError;
                out += *pValue;
            }
            // Moves to the closing percent sign, which the loop's ++i then steps over.
            i = j;
        }
        return S_OK;
    }

    LPCOLESTR m_psz;
    const std::vector<std::pair<OleString, OleString>>& m_rgRepl;
    bool m_bPushedBack = false;
    CToken m_tokPushed;
};

HRESULT FromWin32(LONG lRes) { return lRes == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(lRes); }

HRESULT WriteValue(HKEY hKey, const CRegValue& value) {
    // A null name addresses the key's default value.
    LPCOLESTR pszName = value.m_strName.empty() ? nullptr : value.m_strName.c_str();
    if (value.m_dwType == REG_DWORD) {
        return FromWin32(::RegSetValueExW(hKey, pszName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value.m_dwValue),
                                          sizeof(DWORD)));
    }
    // REG_SZ data includes the terminator: abc counts as 4 characters, which is 8 bytes with
    // two-byte characters.
    DWORD cb = static_cast<DWORD>((value.m_strText.size() + 1) * sizeof(OLECHAR));
    return FromWin32(
        ::RegSetValueExW(hKey, pszName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.m_strText.c_str()), cb));
}

HRESULT DeleteTree(HKEY hParent, const OleString& strName) {
    LONG lRes = ::RegDeleteTreeW(hParent, strName.c_str());
    // A tree that is already gone is the wanted state, so a repeated run does not fail here.
    if (lRes == ERROR_FILE_NOT_FOUND) return S_OK;
    return FromWin32(lRes);
}

HRESULT RegisterItems(HKEY hKey, const std::vector<CRegItem>& rgItems);

// Creates the key or opens an existing one, then writes its default value and its items. Failures
// after the key is open are carried in hr and not returned at once, so that the handle is closed
// on one common path.
HRESULT RegisterKey(HKEY hParent, const CRegKey& key) {
    if (key.m_eFlag == KeyFlag::Delete) return DeleteTree(hParent, key.m_strName);
    if (key.m_eFlag == KeyFlag::ForceRemove) {
        HRESULT hr = DeleteTree(hParent, key.m_strName);
        if (FAILED(hr)) return hr;
    }
    HKEY hKey = nullptr;
    HRESULT hr = FromWin32(::RegCreateKeyExW(hParent, key.m_strName.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                             KEY_ALL_ACCESS, nullptr, &hKey, nullptr));
    if (FAILED(hr)) return hr;
    if (key.m_pDefault) hr = WriteValue(hKey, *key.m_pDefault);
    if (SUCCEEDED(hr)) hr = RegisterItems(hKey, key.m_rgItems);
    ::RegCloseKey(hKey);
    return hr;
}

// Works in script order and stops at the first failure; what was written before it stays.
HRESULT RegisterItems(HKEY hKey, const std::vector<CRegItem>& rgItems) {
    for (const CRegItem& item : rgItems) {
        HRESULT hr = item.m_pValue ? WriteValue(hKey, *item.m_pValue) : RegisterKey(hKey, *item.m_pKey);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT UnregisterItems(HKEY hKey, const std::vector<CRegItem>& rgItems);

HRESULT UnregisterKey(HKEY hParent, const CRegKey& key) {
    if (key.m_eFlag == KeyFlag::Delete) return S_OK;
    if (key.m_eFlag == KeyFlag::ForceRemove) return DeleteTree(hParent, key.m_strName);
    HKEY hKey = nullptr;
    LONG lRes = ::RegOpenKeyExW(hParent, key.m_strName.c_str(), 0, KEY_ALL_ACCESS, &hKey);
    if (lRes == ERROR_FILE_NOT_FOUND) return S_OK;  // nothing of ours left
    if (lRes != ERROR_SUCCESS) return FromWin32(lRes);
    // The items go first, since RegDeleteKeyW refuses a key that has subkeys. Only then can the
    // check below tell whether any subkey is left.
    HRESULT hr = UnregisterItems(hKey, key.m_rgItems);
    bool bHasSubkeys = false;
    if (SUCCEEDED(hr)) {
        OLECHAR szName[256];
        DWORD cch = 256;
        lRes = ::RegEnumKeyExW(hKey, 0, szName, &cch, nullptr, nullptr, nullptr, nullptr);
        // ERROR_MORE_DATA means that a subkey exists whose name does not fit the buffer, so it
        // counts too.
        bHasSubkeys = lRes == ERROR_SUCCESS || lRes == ERROR_MORE_DATA;
    }
    ::RegCloseKey(hKey);
    if (FAILED(hr)) return hr;
    // A key that still has subkeys of someone else stays.
    if (key.m_eFlag == KeyFlag::NoRemove || bHasSubkeys) return S_OK;
    lRes = ::RegDeleteKeyW(hParent, key.m_strName.c_str());
    if (lRes == ERROR_FILE_NOT_FOUND) return S_OK;
    return FromWin32(lRes);
}

HRESULT UnregisterItems(HKEY hKey, const std::vector<CRegItem>& rgItems) {
    for (const CRegItem& item : rgItems) {
        HRESULT hr;
        if (item.m_pValue) {
            // A value that is already missing counts as removed, so unregistering twice is no
            // failure.
            LONG lRes = ::RegDeleteValueW(hKey, item.m_pValue->m_strName.c_str());
            hr = lRes == ERROR_FILE_NOT_FOUND ? S_OK : FromWin32(lRes);
        } else {
            hr = UnregisterKey(hKey, *item.m_pKey);
        }
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

}  // namespace

// Names are unique without regard to case, so adding a known one changes its text.
// UpdateRegistryFromScript relies on this to let its map override the standard names. A null item
// is stored as empty text, while a null or empty key is refused.
HRESULT CRegObject::AddReplacement(LPCOLESTR lpszKey, LPCOLESTR lpszItem) {
    if (lpszKey == nullptr || *lpszKey == 0) return E_INVALIDARG;
    try {
        OleString key(lpszKey);
        OleString item(lpszItem ? lpszItem : OLESTR(""));
        for (auto& r : m_rgReplacements) {
            if (EqualsNoCase(r.first, key)) {
                r.second = std::move(item);
                return S_OK;
            }
        }
        m_rgReplacements.emplace_back(std::move(key), std::move(item));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CRegObject::ClearReplacements() {
    m_rgReplacements.clear();
    return S_OK;
}

// Parses the whole script before the first registry call, so a syntax error or an unknown
// replacement changes nothing. Replacements are expanded during the parse and must be added
// beforehand. A failure while the roots are applied leaves the earlier changes in place.
HRESULT CRegObject::RunScript(LPCOLESTR pszScript, BOOL bRegister) {
    if (pszScript == nullptr) return E_INVALIDARG;
    try {
        std::vector<CRegRoot> rgRoots;
        CScriptParser parser(pszScript, m_rgReplacements);
        HRESULT hr = parser.Parse(rgRoots);
        if (FAILED(hr)) return hr;
        for (const CRegRoot& root : rgRoots) {
            hr = bRegister ? RegisterItems(root.m_hKey, root.m_rgItems) : UnregisterItems(root.m_hKey, root.m_rgItems);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
