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
// both are built with the quote the URI does not hold (and, in the XPath
// query, concat() when it holds both).
#include "datasource/XMLSource.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// "'text'", "\"text\"" or concat('...', "'", '...'): an XPath 1.0 literal
// whose value is text.
OleString XPathLiteral(const OleString& text) {
    if (text.find(OLECHR('\'')) == OleString::npos) return OLESTR("'") + text + OLESTR("'");
    if (text.find(OLECHR('"')) == OleString::npos) return OLESTR("\"") + text + OLESTR("\"");
    OleString out = OLESTR("concat(");
    size_t start = 0;
    for (;;) {
        size_t quote = text.find(OLECHR('\''), start);
        if (quote == OleString::npos) {
            out += OLESTR("'") + text.substr(start) + OLESTR("')");
            return out;
        }
        if (quote > start) out += OLESTR("'") + text.substr(start, quote - start) + OLESTR("', ");
        out += OLESTR("\"'\", ");
        start = quote + 1;
    }
}

// The first element or attribute of namespace uri whose prefix is none of
// aPrefixes. An unprefixed node's prefix is the empty text.
OleString FirstNodeQuery(const OleString& uri, const std::vector<OleString>& aPrefixes) {
    OleString query = OLESTR("(//*|//@*)[namespace-uri()=") + XPathLiteral(uri);
    for (const OleString& prefix : aPrefixes) query += OLESTR(" and substring-before(name(),':')!='") + prefix + OLESTR("'");
    query += OLESTR("]");
    return query;
}

// One declaration line: xmlns:prefix='uri' (an unprefixed node gives
// "xmlns:='uri'"), quoted with the quote the URI does not hold. False when
// the URI holds both quotes and so cannot be declared.
bool AppendDeclaration(OleString& text, const OleString& prefix, const OleString& uri) {
    OLECHAR quote = OLECHR('\'');
    if (uri.find(OLECHR('\'')) != OleString::npos) {
        if (uri.find(OLECHR('"')) != OleString::npos) return false;
        quote = OLECHR('"');
    }
    text += OLESTR("xmlns:") + prefix + OLESTR("=") + quote + uri + quote + OLESTR("\n");
    return true;
}

OleString ToString(BSTR bstr) { return bstr ? OleString(bstr, ::SysStringLen(bstr)) : OleString(); }

HRESULT SetStringProperty(IXMLDOMDocument2* pDoc, LPCOLESTR pszName, const OleString& value) {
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
HRESULT DeclarePrefixesOf(IXMLDOMDocument2* pDoc, const OleString& uri, std::vector<OleString>& aDeclared,
                          OleString& text) {
    std::vector<OleString> aPrefixes;
    for (;;) {
        OleString query = FirstNodeQuery(uri, aPrefixes);
        CComBSTR bstrQuery(static_cast<int>(query.size()), query.data());
        CComPtr<IXMLDOMNode> spNode;
        HRESULT hr = pDoc->selectSingleNode(bstrQuery, &spNode);
        if (FAILED(hr) || !spNode) return S_OK;
        CComBSTR bstrPrefix;
        hr = spNode->get_prefix(&bstrPrefix);
        if (FAILED(hr)) return hr;
        OleString prefix = ToString(bstrPrefix);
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
    SetStringProperty(spDoc2, OLESTR("SelectionLanguage"), OLESTR("XPath"));

    CComPtr<IXMLDOMSchemaCollection> spNamespaces;
    HRESULT hr = spDoc2->get_namespaces(&spNamespaces);
    if (FAILED(hr)) return hr;
    LONG cNamespaces = 0;
    if (spNamespaces) {
        hr = spNamespaces->get_length(&cNamespaces);
        if (FAILED(hr)) return hr;
    }

    OleString text;
    std::vector<OleString> aDeclared;
    for (LONG i = 0; i < cNamespaces; ++i) {
        CComBSTR bstrUri;
        hr = spNamespaces->get_namespaceURI(i, &bstrUri);
        if (FAILED(hr)) return hr;
        // The empty namespace name cannot be bound to a prefix.
        if (bstrUri.Length() == 0) continue;
        hr = DeclarePrefixesOf(spDoc2, ToString(bstrUri), aDeclared, text);
        if (FAILED(hr)) return hr;
    }
    SetStringProperty(spDoc2, OLESTR("SelectionNamespaces"), text);
    return S_OK;
}
