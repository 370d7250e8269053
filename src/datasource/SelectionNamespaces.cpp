// SelectionNamespaces.cpp - preparing the loaded document for XPath queries
// that name its elements and attributes by prefix.
//
// Binding and the stylesheet refer to a namespaced node by the prefix the
// node carries in the file ("b:price"), so every prefix the document uses
// must be declared for the document's queries, not only the first one found
// for each namespace. For every namespace of the document's collection the
// scan asks for the first element or attribute of that namespace whose
// prefix is not declared yet, until none is left: one whole-document query
// per prefix, once per data source.
//
// Namespace URIs are arbitrary text. An apostrophe or quotation mark in one
// must not end the XPath literal early or break the declaration text, so
// the XPath query writes it as a literal that holds any text (XPathLiteral),
// and the declaration uses the quote the URI does not hold.
#include "datasource/XMLSource.h"

#include "common/XPathLiteral.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The first element or attribute of namespace uri whose prefix is none of
// aPrefixes. An unprefixed node's prefix is the empty text.
std::u16string FirstNodeQuery(const std::u16string& uri, const std::vector<std::u16string>& aPrefixes) {
    std::u16string query = u"(//*|//@*)[namespace-uri()=" + XPathLiteral(uri);
    for (const std::u16string& prefix : aPrefixes) query += u" and substring-before(name(),':')!='" + prefix + u"'";
    query += u"]";
    return query;
}

// One declaration line: xmlns:prefix='uri' (an unprefixed node gives
// "xmlns:='uri'"), quoted with the quote the URI does not hold. False when
// the URI holds both quotes and so cannot be declared.
bool AppendDeclaration(std::u16string& text, const std::u16string& prefix, const std::u16string& uri) {
    char16_t quote = u'\'';
    if (uri.find(u'\'') != std::u16string::npos) {
        if (uri.find(u'"') != std::u16string::npos) return false;
        quote = u'"';
    }
    text += u"xmlns:" + prefix + u"=" + quote + uri + quote + u"\n";
    return true;
}

std::u16string ToString(BSTR bstr) { return bstr ? std::u16string(bstr, ::SysStringLen(bstr)) : std::u16string(); }

HRESULT SetStringProperty(IXMLDOMDocument2* pDoc, LPCOLESTR pszName, const std::u16string& value) {
    CComBSTR bstrName(pszName);
    CComVariant varValue;
    varValue.vt = VT_BSTR;
    varValue.bstrVal = ::SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
    if (!varValue.bstrVal) return E_OUTOFMEMORY;
    return pDoc->setProperty(bstrName, varValue);
}

// Appends the declarations of every prefix the document uses for uri,
// except those already declared for an earlier namespace: a prefix bound to
// two URIs in the file keeps the first, since a second declaration would
// replace it and hide the elements that carry it.
HRESULT DeclarePrefixesOf(IXMLDOMDocument2* pDoc, const std::u16string& uri, std::vector<std::u16string>& aDeclared,
                          std::u16string& text) {
    std::vector<std::u16string> aPrefixes;
    for (;;) {
        std::u16string query = FirstNodeQuery(uri, aPrefixes);
        CComBSTR bstrQuery(static_cast<int>(query.size()), query.data());
        CComPtr<IXMLDOMNode> spNode;
        HRESULT hr = pDoc->selectSingleNode(bstrQuery, &spNode);
        if (FAILED(hr) || !spNode) return S_OK;
        CComBSTR bstrPrefix;
        hr = spNode->get_prefix(&bstrPrefix);
        if (FAILED(hr)) return hr;
        std::u16string prefix = ToString(bstrPrefix);
        // A parser whose prefix does not match its own query would repeat
        // the same node forever.
        if (std::find(aPrefixes.begin(), aPrefixes.end(), prefix) != aPrefixes.end()) return S_OK;
        aPrefixes.push_back(prefix);
        if (std::find(aDeclared.begin(), aDeclared.end(), prefix) != aDeclared.end()) continue;
        if (AppendDeclaration(text, prefix, uri)) aDeclared.push_back(prefix);
    }
}

}  // namespace

HRESULT CXMLSource::ConfigureSelection(IXMLDOMDocument* pDoc) {
    CComQIPtr<IXMLDOMDocument2> spDoc2(pDoc, IID_IXMLDOMDocument2);
    if (!spDoc2) return E_NOINTERFACE;
    SetStringProperty(spDoc2, u"SelectionLanguage", u"XPath");

    CComPtr<IXMLDOMSchemaCollection> spNamespaces;
    HRESULT hr = spDoc2->get_namespaces(&spNamespaces);
    if (FAILED(hr)) return hr;
    LONG cNamespaces = 0;
    if (spNamespaces) {
        hr = spNamespaces->get_length(&cNamespaces);
        if (FAILED(hr)) return hr;
    }

    std::u16string text;
    std::vector<std::u16string> aDeclared;
    for (LONG i = 0; i < cNamespaces; ++i) {
        CComBSTR bstrUri;
        hr = spNamespaces->get_namespaceURI(i, &bstrUri);
        if (FAILED(hr)) return hr;
        // The empty namespace name cannot be bound to a prefix.
        if (bstrUri.Length() == 0) continue;
        hr = DeclarePrefixesOf(spDoc2, ToString(bstrUri), aDeclared, text);
        if (FAILED(hr)) return hr;
    }
    SetStringProperty(spDoc2, u"SelectionNamespaces", text);
    return S_OK;
}
