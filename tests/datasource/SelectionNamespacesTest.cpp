// SelectionNamespacesTest.cpp - the prefixes the loaded document declares
// for its own XPath queries.
#include "ProviderHarness.h"

using namespace provtest;

namespace {

class SelectionNamespacesTest : public CProviderTest {
protected:
    void SetUp() override {
        CProviderTest::SetUp();
        RegisterAll();
    }
};

struct Case {
    const char* label;
    const char* xml;
    const char* declarations;
    // Queries that must find exactly one node once the prefixes are declared.
    std::vector<const char*> queries;
};

TEST_F(SelectionNamespacesTest, EveryPrefixOfTheDocumentIsDeclared) {
    const Case cases[] = {
        {"no namespaces", "<r><a/></r>", "", {"/r/a"}},
        {"prefixed root", "<a:r xmlns:a='urn:x'/>", "xmlns:a='urn:x'\n", {"/a:r"}},
        {"default namespace only", "<r xmlns='urn:d'><c/></r>", "xmlns:='urn:d'\n", {}},
        {"two prefixes on one URI, both declared in document order",
         "<a:r xmlns:a='urn:x' xmlns:b='urn:x'><b:c/><a:c/></a:r>", "xmlns:a='urn:x'\nxmlns:b='urn:x'\n",
         {"/a:r/b:c[1]", "/b:r/b:c[2]"}},
        {"default and a prefix on one URI", "<r xmlns='urn:x' xmlns:p='urn:x'><p:c/></r>",
         "xmlns:='urn:x'\nxmlns:p='urn:x'\n", {"/p:r/p:c"}},
        {"prefix used by an attribute only", "<r xmlns:q='urn:q' q:at='1'/>", "xmlns:q='urn:q'\n", {"/r/@q:at"}},
        {"namespace declared but used by no node", "<r xmlns:u='urn:unused'><a/></r>", "", {"/r/a"}},
        {"apostrophe in the URI", "<p:r xmlns:p=\"urn:it's\"><p:c/></p:r>", "xmlns:p=\"urn:it's\"\n",
         {"/p:r/p:c"}},
        // A second declaration of x would replace the first and hide x:r.
        {"one prefix bound to two URIs keeps the first", "<x:r xmlns:x='urn:one'><x:t/><x:u xmlns:x='urn:two'/></x:r>",
         "xmlns:x='urn:one'\n", {"/x:r/x:t"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string path = Fixture("doc.xml", c.xml);
        Ptr<IDBInitialize> spDS = NewDataSource();
        ASSERT_EQ(SetInitString(spDS.get(), DBPROP_INIT_LOCATION, path), S_OK);
        ASSERT_EQ(spDS->Initialize(), S_OK);
        HRESULT hr = E_FAIL;
        Ptr<IXMLDOMDocument> spDoc = DocumentOf(spDS.get(), &hr);
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(DocumentProperty(spDoc.get(), "SelectionNamespaces"), c.declarations);
        EXPECT_EQ(DocumentProperty(spDoc.get(), "SelectionLanguage"), "XPath");
        for (const char* query : c.queries) EXPECT_EQ(CountNodes(spDoc.get(), query), 1) << query;
    }
}

TEST_F(SelectionNamespacesTest, QueryNamesAnElementBySecondPrefix) {
    std::string path = Fixture("shop.xml",
                               "<s:shop xmlns:s='urn:shop' xmlns:t='urn:shop'>"
                               "<t:item t:price='1'/><t:item t:price='2'/></s:shop>");
    Ptr<IDBInitialize> spDS = NewDataSource();
    ASSERT_EQ(SetInitString(spDS.get(), DBPROP_INIT_LOCATION, path), S_OK);
    ASSERT_EQ(spDS->Initialize(), S_OK);
    HRESULT hr = E_FAIL;
    EXPECT_EQ(QueryRowCount(spDS.get(), "SELECT * FROM t:item", &hr), 2);
    EXPECT_EQ(hr, S_OK);
}

}  // namespace
