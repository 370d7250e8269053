// BindingHarness.cpp - the XML parser loaded from its server, fixtures loaded
// into it, and statements bound against them.
#include "BindingHarness.h"

#include "query/SqlParser.h"

#include <gtest/gtest.h>

#include <support/DomFactory.h>

namespace {

// The document comes back through spDoc; the returned interface serves the callers only as a test
// that the parser supports IXMLDOMDocument2, which ConfigureSelection needs.
CComPtr<IXMLDOMDocument2> PrepareDocument(CComPtr<IXMLDOMDocument>& spDoc) {
    spDoc = NewDocument();
    if (!spDoc) return nullptr;
    // With asynchronous loading off, load returns only after parsing has ended, so its success
    // flag and the parse error can be read straight away.
    EXPECT_EQ(S_OK, spDoc->put_async(VARIANT_FALSE));
    spDoc->put_validateOnParse(VARIANT_TRUE);
    spDoc->put_resolveExternals(VARIANT_TRUE);
    return CComQIPtr<IXMLDOMDocument2>(spDoc, IID_IXMLDOMDocument2);
}

std::string ParseReason(IXMLDOMDocument* pDoc) {
    CComPtr<IXMLDOMParseError> spError;
    CComBSTR bstrReason;
    if (SUCCEEDED(pDoc->get_parseError(&spError)) && spError) spError->get_reason(&bstrReason);
    return Narrow(bstrReason.m_str);
}

}  // namespace

// A failure is recorded but does not end the test, so callers have to check the pointer.
CComPtr<IXMLDOMDocument> NewDocument() {
    CComPtr<IXMLDOMDocument> spDoc;
    std::string error;
    EXPECT_EQ(S_OK, testsupport::NewDomDocument(&spDoc, &error)) << error;
    return spDoc;
}

// Returns void because the fatal assertions inside need it. They leave only this function: the
// loaders still return the document.
void ConfigureSelection(IXMLDOMDocument* pDoc) {
    CComQIPtr<IXMLDOMDocument2> spDoc2(pDoc, IID_IXMLDOMDocument2);
    ASSERT_TRUE(spDoc2);
    // Has to come before the loop, whose queries use the XPath function namespace-uri().
    spDoc2->setProperty(CComBSTR(u"SelectionLanguage"), CComVariant(u"XPath"));
    CComPtr<IXMLDOMSchemaCollection> spNamespaces;
    ASSERT_EQ(S_OK, spDoc2->get_namespaces(&spNamespaces));
    LONG cNamespaces = 0;
    ASSERT_EQ(S_OK, spNamespaces->get_length(&cNamespaces));
    std::u16string declarations;
    for (LONG i = 0; i < cNamespaces; ++i) {
        CComBSTR bstrUri;
        ASSERT_EQ(S_OK, spNamespaces->get_namespaceURI(i, &bstrUri));
        std::u16string uri(bstrUri.m_str ? bstrUri.m_str : u"");
        // Matches by URI because no prefix is declared yet at this point. Attributes are searched
        // too, since a namespace may be used on them alone.
        CComBSTR bstrQuery((u"(//*|//@*)[namespace-uri()='" + uri + u"']").c_str());
        CComPtr<IXMLDOMNode> spNode;
        // A namespace that no element or attribute uses has no prefix to take over and is left
        // out.
        if (FAILED(pDoc->selectSingleNode(bstrQuery, &spNode)) || !spNode) continue;
        CComBSTR bstrPrefix;
        ASSERT_EQ(S_OK, spNode->get_prefix(&bstrPrefix));
        declarations += u"xmlns:" + std::u16string(bstrPrefix.m_str ? bstrPrefix.m_str : u"") + u"='" + uri + u"'\n";
    }
    // Set once with the whole list, because each assignment replaces the previous declarations.
    spDoc2->setProperty(CComBSTR(u"SelectionNamespaces"), CComVariant(declarations.c_str()));
}

CComPtr<IXMLDOMDocument> LoadFixture(const char* pszFixture) {
    CComPtr<IXMLDOMDocument> spDoc;
    if (!PrepareDocument(spDoc)) return nullptr;
    std::string path = std::string(BINDING_FIXTURES) + "/" + pszFixture;
    VARIANT_BOOL bLoaded = VARIANT_FALSE;
    HRESULT hr = spDoc->load(CComVariant(Wide(path).c_str()), &bLoaded);
    // The HRESULT alone is not enough: the parser can report malformed XML with a success code and
    // a false flag.
    EXPECT_TRUE(SUCCEEDED(hr) && bLoaded == VARIANT_TRUE) << pszFixture << ": " << ParseReason(spDoc);
    if (bLoaded != VARIANT_TRUE) return nullptr;
    ConfigureSelection(spDoc);
    return spDoc;
}

CComPtr<IXMLDOMDocument> LoadText(const std::u16string& text) {
    CComPtr<IXMLDOMDocument> spDoc;
    if (!PrepareDocument(spDoc)) return nullptr;
    VARIANT_BOOL bLoaded = VARIANT_FALSE;
    HRESULT hr = spDoc->loadXML(CComBSTR(text.c_str()), &bLoaded);
    EXPECT_TRUE(SUCCEEDED(hr) && bLoaded == VARIANT_TRUE) << ParseReason(spDoc);
    if (bLoaded != VARIANT_TRUE) return nullptr;
    ConfigureSelection(spDoc);
    return spDoc;
}

CBindOutcome BindStatement(IXMLDOMDocument* pDoc, const std::u16string& sql, LONG lMaxStringLength,
                           bool bProtectMissingTables, LONG lColumnScanRows, bool bInferTypes) {
    CBindOutcome outcome;
    // Created before parsing, so spQuery is set on each early return as well.
    outcome.spQuery = std::make_unique<CBindingQuery>();
    CBindingQuery& query = *outcome.spQuery;
    query.m_lMaxStringLength = lMaxStringLength;
    query.m_bProtectMissingTables = bProtectMissingTables ? VARIANT_TRUE : VARIANT_FALSE;
    query.m_lColumnScanRows = lColumnScanRows;
    query.m_bInferTypes = bInferTypes;

    CSqlNodePtr spRoot;
    try {
        CSqlParser parser(sql.c_str());
        spRoot = parser.ParseStatement();
    } catch (const std::exception& e) {
        // Turns the exception into a test failure; both results then keep their initial E_FAIL.
        ADD_FAILURE() << "statement does not parse: " << Narrow(sql.c_str()) << ": " << e.what();
        return outcome;
    }
    outcome.hrPrepare = query.PrepareTables(spRoot.get());
    if (FAILED(outcome.hrPrepare)) return outcome;
    // Takes the tree PrepareTables has read, since the select list supplies the aliases. The tree
    // is freed on return while the query lives on in the outcome.
    outcome.hrBind = query.BindColumns(pDoc, spRoot.get());
    return outcome;
}
