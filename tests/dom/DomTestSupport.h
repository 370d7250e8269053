// DomTestSupport.h - reaching the XML DOM server as its clients do.
//
// The server is loaded with dlopen and its document class made through
// DllGetClassObject, so these tests need nothing above the runtime.
#pragma once

#include "HttpServer.h"
#include "xmldom.h"

#include <support/Holders.h>
#include <support/Text.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <utility>

namespace domtest {

inline std::string ToUtf8(const char16_t* p, size_t n) { return testsupport::Utf8(std::u16string_view(p, n)); }
inline std::u16string ToUtf16(const std::string& s) { return testsupport::Utf16(s); }

// A BSTR and a COM reference owned by the test.
using testsupport::Bstr;
using testsupport::Ptr;

// The server, loaded once for the test program.
class Server {
public:
    static Server& Get();
    HRESULT GetClassObject(REFCLSID clsid, IClassFactory** pp);
    void* Symbol(const char* name) { return dlsym(m_h, name); }

private:
    Server();
    void* m_h = nullptr;
};

// A fresh document of the 6.0 class with async off.
Ptr<IXMLDOMDocument2> NewDocument(const CLSID& clsid = CLSID_DOMDocument60);

struct LoadResult {
    HRESULT hr = E_FAIL;
    bool loaded = false;
    std::string reason;
};
LoadResult Load(IXMLDOMDocument2* pDoc, const std::string& source, bool validate = true, bool resolve = true);
LoadResult LoadText(IXMLDOMDocument2* pDoc, const std::string& text);

// Convenience readers; empty strings when the call fails.
std::string Text(IXMLDOMNode* p);
std::string Name(IXMLDOMNode* p);
std::string Xml(IXMLDOMNode* p);
Ptr<IXMLDOMNode> SelectOne(IXMLDOMNode* p, const std::string& xpath, HRESULT* phr = nullptr);
HRESULT SetStringProperty(IXMLDOMDocument2* pDoc, const char* name, const std::string& value);

std::string FixturePath(const std::string& name);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);

// A directory of its own for one test, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

}  // namespace domtest
