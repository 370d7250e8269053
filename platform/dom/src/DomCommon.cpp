// DomCommon.cpp - text conversion, strings and the one-time library setup.
#include "DomCommon.h"
#include "DomHeap.h"
#include "DomHooks.h"

#include <curl/curl.h>
#include <libexslt/exslt.h>
#include <libxslt/xslt.h>

#include <mutex>

namespace xmldom {

// Converts between the UTF-8 that libxml2 works with and the UTF-16 strings that COM callers
// expect, and posts failure texts as COM error objects. ToUtf8 and ToUtf16 replace malformed input
// with U+FFFD instead of failing, so only allocation can go wrong. The MakeBstr overloads hand
// ownership of the new string to the caller. The two counters are shared by the whole module;
// CDispatchBase raises and lowers the first as objects come and go.
std::atomic<long> g_cObjects{0};
std::atomic<long> g_cLocks{0};

void InitLibraries() {
    static std::once_flag s_once;
    // Concurrent first callers wait here until the setup has finished; later calls fall straight
    // through.
    std::call_once(s_once, [] {
        InstallHeap();  // before libxml2 allocates anything for the server
        xmlInitParser();
        xsltInit();
        exsltRegisterAll();
        curl_global_init(CURL_GLOBAL_DEFAULT);
        InstallHooks();
    });
}

// ---------------------------------------------------------------- text
std::string ToUtf8(const OLECHAR* psz, size_t cch) {
    std::string out;
    out.reserve(cch + cch / 2);
    for (size_t i = 0; i < cch; ++i) {
        uint32_t c = psz[i];
        // The bounds test comes before the look at the next unit, so a high surrogate at the very
        // end is treated as lone.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < cch && psz[i + 1] >= 0xDC00 && psz[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written below as F0 9F 98
            // 80.
            c = 0x10000 + ((c - 0xD800) << 10) + (psz[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The stored length is used, so embedded null characters survive; a null BSTR counts as empty.
std::string ToUtf8(BSTR bstr) { return bstr ? ToUtf8(bstr, SysStringLen(bstr)) : std::string(); }

std::u16string ToUtf16(std::string_view sz) {
    std::u16string out;
    out.reserve(sz.size());
    const auto* p = reinterpret_cast<const unsigned char*>(sz.data());
    size_t n = sz.size();
    for (size_t i = 0; i < n;) {
        uint32_t c = p[i];
        int extra = 0;
        if (c < 0x80) {
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            c &= 0x1F, extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            c &= 0x0F, extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            c &= 0x07, extra = 3;
        } else {
            out += u'\xFFFD';
            ++i;
            continue;
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= n || (p[i + k] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        // Only the lead byte is skipped, so decoding resumes at the very next byte: E2 82 41
        // yields U+FFFD twice, then A.
        if (!ok) {
            out += u'\xFFFD';
            ++i;
            continue;
        }
        i += extra + 1;
        // Splits into a surrogate pair: 0x1F600 leaves 0xF600, whose upper bits 0x3D give D83D and
        // lower ten bits 0x200 give DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

HRESULT MakeBstr(std::string_view szUtf8, BSTR* pbstr) {
    // ASCII text, the common case, widens straight into the string.
    if (szUtf8.size() <= 0x7FFFFFFF) {
        UINT cch = static_cast<UINT>(szUtf8.size());
        BSTR bstr = SysAllocStringLen(nullptr, cch);
        if (!bstr) {
            *pbstr = nullptr;
            return E_OUTOFMEMORY;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(szUtf8.data());
        UINT i = 0;
        for (; i < cch && p[i] < 0x80; ++i) bstr[i] = static_cast<OLECHAR>(p[i]);
        if (i == cch) {
            *pbstr = bstr;
            return S_OK;
        }
        // The byte count is too long for text with multibyte sequences, so the partly filled
        // string is dropped and the whole text decoded again.
        SysFreeString(bstr);
    }
    std::u16string w = ToUtf16(szUtf8);
    *pbstr = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
    return *pbstr ? S_OK : E_OUTOFMEMORY;
}

// Sz turns a null pointer into empty text, so the result is an empty string with S_OK.
HRESULT MakeBstr(const xmlChar* psz, BSTR* pbstr) { return MakeBstr(std::string_view(Sz(psz)), pbstr); }

HRESULT MakeBstrVariant(std::string_view szUtf8, VARIANT* pvar) {
    BSTR bstr = nullptr;
    HRESULT hr = MakeBstr(szUtf8, &bstr);
    // The variant is written only on success, and its former content is overwritten without being
    // cleared.
    if (FAILED(hr)) return hr;
    pvar->vt = VT_BSTR;
    pvar->bstrVal = bstr;
    return S_OK;
}

HRESULT ReportFailure(HRESULT hr, std::string_view szDescription) {
    ICreateErrorInfo* pCreate = nullptr;
    // Failing to create the error object is ignored; the caller's hr matters more.
    if (SUCCEEDED(CreateErrorInfo(&pCreate)) && pCreate) {
        std::u16string w = ToUtf16(szDescription);
        std::u16string src = u"XML DOM";
        pCreate->SetDescription(w.data());
        pCreate->SetSource(src.data());
        IErrorInfo* pInfo = nullptr;
        if (SUCCEEDED(pCreate->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&pInfo))) && pInfo) {
            SetErrorInfo(0, pInfo);
            // SetErrorInfo keeps its own reference, so both local ones are released.
            pInfo->Release();
        }
        pCreate->Release();
    }
    return hr;
}

}  // namespace xmldom
