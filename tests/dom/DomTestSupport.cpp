// DomTestSupport.cpp - loading the server, small readers and files.
#include "DomTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace domtest {

Server& Server::Get() {
    static Server s_server;
    return s_server;
}

Server::Server() {
    m_h = dlopen(XMLDOM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!m_h) ADD_FAILURE() << "cannot load " << XMLDOM_LIBRARY << ": " << dlerror();
}

HRESULT Server::GetClassObject(REFCLSID clsid, IClassFactory** pp) {
    auto pfn = reinterpret_cast<LPFNGETCLASSOBJECT>(Symbol("DllGetClassObject"));
    if (!pfn) return E_FAIL;
    return pfn(clsid, IID_IClassFactory, reinterpret_cast<void**>(pp));
}

Ptr<IXMLDOMDocument2> NewDocument(const CLSID& clsid) {
    Ptr<IClassFactory> factory;
    Ptr<IXMLDOMDocument2> doc;
    EXPECT_EQ(S_OK, Server::Get().GetClassObject(clsid, factory.out()));
    if (!factory) return doc;
    EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IXMLDOMDocument2, reinterpret_cast<void**>(doc.out())));
    if (doc) doc->put_async(VARIANT_FALSE);
    return doc;
}

static LoadResult Finish(IXMLDOMDocument2* pDoc, HRESULT hr, VARIANT_BOOL ok) {
    LoadResult r;
    r.hr = hr;
    r.loaded = ok == VARIANT_TRUE;
    if (!r.loaded) {
        Ptr<IXMLDOMParseError> err;
        if (SUCCEEDED(pDoc->get_parseError(err.out())) && err) {
            Bstr reason;
            err->get_reason(reason.out());
            r.reason = reason.str();
        }
    }
    return r;
}

LoadResult Load(IXMLDOMDocument2* pDoc, const std::string& source, bool validate, bool resolve) {
    pDoc->put_validateOnParse(validate ? VARIANT_TRUE : VARIANT_FALSE);
    pDoc->put_resolveExternals(resolve ? VARIANT_TRUE : VARIANT_FALSE);
    Bstr name(source);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = name.get();
    VARIANT_BOOL ok = VARIANT_FALSE;
    HRESULT hr = pDoc->load(v, &ok);
    return Finish(pDoc, hr, ok);
}

LoadResult LoadText(IXMLDOMDocument2* pDoc, const std::string& text) {
    Bstr b(text);
    VARIANT_BOOL ok = VARIANT_FALSE;
    HRESULT hr = pDoc->loadXML(b.get(), &ok);
    return Finish(pDoc, hr, ok);
}

std::string Text(IXMLDOMNode* p) {
    Bstr b;
    if (!p || FAILED(p->get_text(b.out()))) return std::string();
    return b.str();
}

std::string Name(IXMLDOMNode* p) {
    Bstr b;
    if (!p || FAILED(p->get_nodeName(b.out()))) return std::string();
    return b.str();
}

std::string Xml(IXMLDOMNode* p) {
    Bstr b;
    if (!p || FAILED(p->get_xml(b.out()))) return std::string();
    return b.str();
}

Ptr<IXMLDOMNode> SelectOne(IXMLDOMNode* p, const std::string& xpath, HRESULT* phr) {
    Ptr<IXMLDOMNode> r;
    Bstr q(xpath);
    HRESULT hr = p->selectSingleNode(q.get(), r.out());
    if (phr) *phr = hr;
    return r;
}

HRESULT SetStringProperty(IXMLDOMDocument2* pDoc, const char* name, const std::string& value) {
    Bstr n(name), v(value);
    VARIANT var;
    VariantInit(&var);
    var.vt = VT_BSTR;
    var.bstrVal = v.get();
    return pDoc->setProperty(n.get(), var);
}

std::string FixturePath(const std::string& name) { return std::string(DOM_FIXTURES) + "/" + name; }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "domtest-XXXXXX").string();
    char* p = mkdtemp(tmpl.data());
    m_path = p ? p : "";
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

}  // namespace domtest
