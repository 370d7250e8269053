// SelectionNamespacesTest.cpp - the prefixes the loaded document declares
// for its own XPath queries.
#include "ProviderHarness.h"

using namespace provtest;

namespace {

// Loads small XML files through the provider and checks which prefixes the document offers to
// XPath, first as the text of SelectionNamespaces and then by running queries that depend on them.
// A query resolves prefixes through that property, not through the declarations in the file. In
// each test the location is set before Initialize, and only then is the document or a rowset
// requested. The last test takes the same prefixes through a SQL command.
class SelectionNamespacesTest : public CProviderTest {
protected:
    void SetUp() override {
        // Must come first, because it creates the store that RegisterAll registers into.
        CProviderTest::SetUp();
        RegisterAll();
    }
};

struct Case {
    const char* label;
    const char* xml;
    // Compared as exact text, so order, quotes and the newline after each entry all count. A
    // default namespace appears with an empty prefix, as xmlns:='urn:d'.
    const char* declarations;
    // Queries that must find exactly one node once the prefixes are declared.
    std::vector<const char*> queries;
};

TEST_F(SelectionNamespacesTest, EveryPrefixOfTheDocumentIsDeclared) {
    // An unprefixed XPath name matches only nodes in no namespace, so the default-only case has no
    // query. With a and b both bound to urn:x, b:c[1] finds the b:c element and b:c[2] the a:c
    // element. Prefixes sharing a URI are listed by first use: b:at precedes a:c, so b comes
    // before a although a is declared first.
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
        {"an attribute's prefix before a later element's", "<r xmlns:a='urn:x' xmlns:b='urn:x' b:at='1'><a:c/></r>",
         "xmlns:b='urn:x'\nxmlns:a='urn:x'\n", {"/r/a:c", "/r/@b:at"}},
        {"namespaces in the order of the collection", "<r xmlns:n='urn:n' xmlns:m='urn:m'><m:c/><n:c/></r>",
         "xmlns:n='urn:n'\nxmlns:m='urn:m'\n", {"/r/m:c", "/r/n:c"}},
        {"ten prefixes on ten namespaces",
         "<r xmlns:p0='urn:0' xmlns:p1='urn:1' xmlns:p2='urn:2' xmlns:p3='urn:3' xmlns:p4='urn:4' xmlns:p5='urn:5' "
         "xmlns:p6='urn:6' xmlns:p7='urn:7' xmlns:p8='urn:8' xmlns:p9='urn:9'><p0:c/><p1:c/><p2:c/><p3:c/><p4:c/>"
         "<p5:c/><p6:c/><p7:c/><p8:c/><p9:c p9:a='1'/></r>",
         "xmlns:p0='urn:0'\nxmlns:p1='urn:1'\nxmlns:p2='urn:2'\nxmlns:p3='urn:3'\nxmlns:p4='urn:4'\n"
         "xmlns:p5='urn:5'\nxmlns:p6='urn:6'\nxmlns:p7='urn:7'\nxmlns:p8='urn:8'\nxmlns:p9='urn:9'\n",
         {"/r/p0:c", "/r/p9:c/@p9:a"}},
        // A second declaration of x would replace the first and hide x:r.
        {"one prefix bound to two URIs keeps the first", "<x:r xmlns:x='urn:one'><x:t/><x:u xmlns:x='urn:two'/></x:r>",
         "xmlns:x='urn:one'\n", {"/x:r/x:t"}},
    };
    // Each case runs as written, and again with more unused namespaces
    // declared first than the scan asks the DOM about before it walks the
    // tree instead: both ways give the same declarations.
    std::string padding;
    // No node uses these prefixes, so they must leave the expected declarations unchanged.
    for (int i = 0; i < 16; ++i) padding += " xmlns:pad" + std::to_string(i) + "='urn:pad:" + std::to_string(i) + "'";
    for (const Case& c : cases) {
        for (bool bPadded : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (bPadded ? " (tree walk)" : ""));
            std::string xml = c.xml;
            // Inserts right after the root's name, ahead of its own declarations: <r><a/></r> has
            // its first match at the > in position 2 and becomes <r xmlns:pad0='urn:pad:0' ...>.
            // The padding's leading space separates it from the name.
            if (bPadded) xml.insert(xml.find_first_of(" />", 1), padding);
            std::string path = Fixture("doc.xml", xml);
            // A new data source for each run, since doc.xml is overwritten under the same name and
            // no earlier document may be reused.
            Ptr<IDBInitialize> spDS = NewDataSource();
            ASSERT_EQ(SetInitString(spDS.get(), DBPROP_INIT_LOCATION, path), S_OK);
            ASSERT_EQ(spDS->Initialize(), S_OK);
            HRESULT hr = E_FAIL;
            Ptr<IXMLDOMDocument> spDoc = DocumentOf(spDS.get(), &hr);
            ASSERT_EQ(hr, S_OK);
            EXPECT_EQ(DocumentProperty(spDoc.get(), "SelectionNamespaces"), c.declarations);
            EXPECT_EQ(DocumentProperty(spDoc.get(), "SelectionLanguage"), "XPath");
            // Exactly 1 is required, so a prefix left undeclared fails the test whether the query
            // errors with -1 or finds nothing.
            for (const char* query : c.queries) EXPECT_EQ(CountNodes(spDoc.get(), query), 1) << query;
        }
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
    // The root uses s and the items use t, both for urn:shop. The name t:item can be resolved only
    // if the second prefix is declared too, and the two items then give two rows.
    EXPECT_EQ(QueryRowCount(spDS.get(), "SELECT * FROM t:item", &hr), 2);
    EXPECT_EQ(hr, S_OK);
}

}  // namespace
