// fuzz_xml - document bytes through the XML parser's load, the TABLES walk
// over the loaded document, and SELECT * of each table the walk finds
// (and of the first two together) through the engine.
//
// The bytes are written to a file and loaded by name, as the data source
// loads its document; externals are not resolved. The prefixes of the
// document are declared for selection as the data source declares them.
#include "FuzzSupport.h"

#include "binding/TablesRowset.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// How much of one document the target looks at, so that one input stays
// quick: nodes for the prefix scan, and tables queried.
constexpr size_t kMaxScanNodes = 20000;
constexpr size_t kMaxTables = 8;

std::u16string Text(BSTR bstr) { return bstr ? std::u16string(bstr, ::SysStringLen(bstr)) : std::u16string(); }

// xmlns:p='uri' for the first URI met with each prefix of an element or
// attribute, depth first; URIs with an apostrophe are left out.
std::u16string Declarations(IXMLDOMNode* pRoot) {
    std::vector<std::u16string> prefixes;
    std::u16string text;
    auto note = [&](IXMLDOMNode* pNode) {
        CComBSTR bstrPrefix, bstrUri;
        if (FAILED(pNode->get_prefix(&bstrPrefix)) || !bstrPrefix || !::SysStringLen(bstrPrefix)) return;
        if (FAILED(pNode->get_namespaceURI(&bstrUri))) return;
        std::u16string prefix = Text(bstrPrefix), uri = Text(bstrUri);
        if (prefix == u"xml" || prefix == u"xmlns" || uri.find(u'\'') != std::u16string::npos) return;
        for (const auto& p : prefixes)
            if (p == prefix) return;
        prefixes.push_back(prefix);
        if (!text.empty()) text += u' ';
        text += u"xmlns:" + prefix + u"='" + uri + u"'";
    };
    std::vector<CComPtr<IXMLDOMNode>> stack;
    stack.emplace_back(pRoot);
    size_t cSeen = 0;
    while (!stack.empty() && cSeen++ < kMaxScanNodes) {
        CComPtr<IXMLDOMNode> spNode = stack.back();
        stack.pop_back();
        DOMNodeType type = NODE_INVALID;
        spNode->get_nodeType(&type);
        if (type != NODE_ELEMENT) continue;
        note(spNode);
        CComPtr<IXMLDOMNamedNodeMap> spAttributes;
        LONG cAttributes = 0;
        if (SUCCEEDED(spNode->get_attributes(&spAttributes)) && spAttributes &&
            SUCCEEDED(spAttributes->get_length(&cAttributes))) {
            for (LONG i = 0; i < cAttributes; ++i) {
                CComPtr<IXMLDOMNode> spAttribute;
                if (SUCCEEDED(spAttributes->get_item(i, &spAttribute)) && spAttribute) note(spAttribute);
            }
        }
        CComPtr<IXMLDOMNode> spNext;
        if (SUCCEEDED(spNode->get_nextSibling(&spNext)) && spNext) stack.push_back(spNext);
        CComPtr<IXMLDOMNode> spChild;
        if (SUCCEEDED(spNode->get_firstChild(&spChild)) && spChild) stack.push_back(spChild);
    }
    return text;
}

std::u16string Quoted(const char16_t* pszName) { return u"\"" + std::u16string(pszName) + u"\""; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
    FuzzInitialize();
    static const std::string s_strPath = FuzzScratchFile("document.xml");
    {
        FILE* f = std::fopen(s_strPath.c_str(), "wb");
        if (!f) FuzzFail("cannot write the document file");
        if (cb && std::fwrite(pData, 1, cb, f) != cb) FuzzFail("cannot write the document file");
        std::fclose(f);
    }
    CComPtr<IXMLDOMDocument> spDoc = LoadDocument(s_strPath.c_str(), nullptr);
    if (!spDoc) return 0;
    CComPtr<IXMLDOMElement> spRoot;
    if (FAILED(spDoc->get_documentElement(&spRoot)) || !spRoot) return 0;

    std::u16string declarations = Declarations(spRoot);
    if (!declarations.empty()) {
        CComQIPtr<IXMLDOMDocument2> spDoc2(spDoc, IID_IXMLDOMDocument2);
        if (spDoc2) spDoc2->setProperty(CComBSTR(u"SelectionNamespaces"), CComVariant(declarations.c_str()));
    }

    CAtlArray<CTABLESRow> rgRows;
    HRESULT hr = AddTableRows(spRoot, nullptr, rgRows);
    if (FAILED(hr) && hr != E_OUTOFMEMORY) FuzzFail("the TABLES walk failed over a loaded document");
    for (size_t i = 0; i < rgRows.GetCount(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (std::u16string(rgRows[i].m_szTable) == rgRows[j].m_szTable) FuzzFail("a table listed twice");

    CFuzzPrivateData data;
    data.m_pDocument = spDoc;
    CRunOptions options;
    options.bBookmarks = cb & 1;
    DBROWCOUNT cRows = 0;
    size_t cTables = rgRows.GetCount() < kMaxTables ? rgRows.GetCount() : kMaxTables;
    for (size_t i = 0; i < cTables; ++i)
        RunStatement(data, u"SELECT * FROM " + Quoted(rgRows[i].m_szTable), options, &cRows);
    if (cTables >= 2)
        RunStatement(data, u"SELECT * FROM " + Quoted(rgRows[0].m_szTable) + u", " + Quoted(rgRows[1].m_szTable),
                     options, &cRows);
    return 0;
}
