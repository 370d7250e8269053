// Reading loaded documents: white space, tree walks, namespaces, XPath,
// schema declarations and data types.
#include "DomTestSupport.h"

using namespace domtest;

namespace {

// Names of the direct children in document order, found by following sibling pointers. Text nodes
// appear as #text, so a blank text node that was kept shows up in the list.
std::vector<std::string> ChildNames(IXMLDOMNode* p) {
    std::vector<std::string> names;
    Ptr<IXMLDOMNode> c;
    p->get_firstChild(c.out());
    while (c) {
        names.push_back(Name(c.get()));
        Ptr<IXMLDOMNode> next;
        c->get_nextSibling(next.out());
        c = std::move(next);
    }
    return names;
}

TEST(DomWhitespace, PrettyPrintedLoadsAsOneLine) {
    auto pretty = NewDocument(), flat = NewDocument();
    ASSERT_TRUE(Load(pretty.get(), FixturePath("books.xml")).loaded);
    ASSERT_TRUE(Load(flat.get(), FixturePath("books-one-line.xml")).loaded);
    auto a = SelectOne(pretty.get(), "/Library"), b = SelectOne(flat.get(), "/Library");
    // Equal serialized markup means that the line breaks and indentation of the first file left no
    // nodes behind.
    EXPECT_EQ(Xml(b.get()), Xml(a.get()));
    auto book = SelectOne(pretty.get(), "/Library/Book");
    EXPECT_EQ((std::vector<std::string>{"Title", "Year"}), ChildNames(book.get()));
    // Text keeps inner spaces; element text is trimmed.
    auto title = SelectOne(pretty.get(), "/Library/Book/Title");
    // The element's text is trimmed, while the value of the text node below it keeps its two
    // blanks on each side. Trimming belongs to reading the element and does not change the stored
    // node.
    EXPECT_EQ("Dune", Text(title.get()));
    Ptr<IXMLDOMNode> textNode;
    title->get_firstChild(textNode.out());
    VARIANT v;
    VariantInit(&v);
    // The value is read as a string right after this, so a failure has to end the test here.
    ASSERT_EQ(S_OK, textNode->get_nodeValue(&v));
    EXPECT_EQ(u"  Dune  ", std::u16string(v.bstrVal));
    VariantClear(&v);
}

TEST(DomWhitespace, BlankTextDroppedUnlessPreserved) {
    auto doc = NewDocument();
    ASSERT_TRUE(Load(doc.get(), FixturePath("whitespace.xml")).loaded);
    auto row = SelectOne(doc.get(), "/root/row");
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), ChildNames(row.get()));
    auto b = SelectOne(doc.get(), "/root/row/b");
    Ptr<IXMLDOMNode> none;
    // No child at all, not an empty text node: the call reports S_FALSE.
    EXPECT_EQ(S_FALSE, b->get_firstChild(none.out()));
    EXPECT_EQ("one two three", Text(SelectOne(doc.get(), "/root/row/c").get()));
    auto pre = SelectOne(doc.get(), "/root/pre");
    EXPECT_EQ((std::vector<std::string>{"#text", "k", "#text"}), ChildNames(pre.get()));
    EXPECT_EQ(1u, ChildNames(SelectOne(doc.get(), "/root/pre/k").get()).size());

    // With preserveWhiteSpace on every text node stays.
    auto kept = NewDocument();
    // Has to come before the load, which is where blank text is dropped.
    kept->put_preserveWhiteSpace(VARIANT_TRUE);
    ASSERT_TRUE(Load(kept.get(), FixturePath("whitespace.xml")).loaded);
    // Seven children against the three above: the other four are the text nodes that the first
    // load left out.
    EXPECT_EQ(7u, ChildNames(SelectOne(kept.get(), "/root/row").get()).size());
    // With the flag on, the element's text is no longer trimmed either.
    EXPECT_EQ(" x ", Text(SelectOne(kept.get(), "/root/row/a").get()));
}

TEST(DomTree, WalkAttributesAndNodeKinds) {
    auto doc = NewDocument();
    ASSERT_TRUE(LoadText(doc.get(), "<r a='1' b=''><!--c--><![CDATA[d]]>t<e/><?p q?></r>").loaded);
    auto r = SelectOne(doc.get(), "/r");
    Ptr<IXMLDOMNamedNodeMap> attrs;
    ASSERT_EQ(S_OK, r->get_attributes(attrs.out()));
    LONG n = 0;
    attrs->get_length(&n);
    EXPECT_EQ(2, n);
    std::vector<std::string> names;
    // nextNode moves the map's own cursor, and the loop ends when it no longer returns S_OK with a
    // node. An attribute with an empty value still counts.
    for (Ptr<IXMLDOMNode> a; attrs->nextNode(a.out()) == S_OK && a;) names.push_back(Name(a.get()));
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), names);

    std::vector<DOMNodeType> kinds;
    Ptr<IXMLDOMNodeList> children;
    ASSERT_EQ(S_OK, r->get_childNodes(children.out()));
    for (Ptr<IXMLDOMNode> c; children->nextNode(c.out()) == S_OK && c;) {
        DOMNodeType t = NODE_INVALID;
        c->get_nodeType(&t);
        kinds.push_back(t);
    }
    // The CDATA section and the text right after it stay two nodes, although both are character
    // data and nothing stands between them.
    EXPECT_EQ((std::vector<DOMNodeType>{NODE_COMMENT, NODE_CDATA_SECTION, NODE_TEXT, NODE_ELEMENT,
                                        NODE_PROCESSING_INSTRUCTION}),
              kinds);

    // Parents, ends and the owning document.
    Ptr<IXMLDOMNode> last, parent, docNode;
    r->get_lastChild(last.out());
    // A processing instruction is named by its target, here p.
    EXPECT_EQ("p", Name(last.get()));
    Ptr<IXMLDOMNode> after;
    // Past the last child the call answers S_FALSE and leaves the pointer empty, which is what the
    // sibling loops rely on to stop.
    EXPECT_EQ(S_FALSE, last->get_nextSibling(after.out()));
    EXPECT_FALSE(after);
    last->get_parentNode(parent.out());
    EXPECT_EQ("r", Name(parent.get()));
    parent->get_parentNode(docNode.out());
    // The parent of the root element is the document node, not null.
    EXPECT_EQ("#document", Name(docNode.get()));
    Ptr<IXMLDOMDocument> owner;
    ASSERT_EQ(S_OK, r->get_ownerDocument(owner.out()));
    Ptr<IXMLDOMNode> lastOfDoc;
    owner->get_lastChild(lastOfDoc.out());
    // The owner is reached through another interface, so it is recognized by its content: its last
    // child is the root element r.
    EXPECT_EQ("r", Name(lastOfDoc.get()));
}

TEST(DomNamespaces, CollectionAndPrefixes) {
    auto doc = NewDocument();
    ASSERT_TRUE(Load(doc.get(), FixturePath("namespaces.xml")).loaded);
    Ptr<IXMLDOMSchemaCollection> ns;
    ASSERT_EQ(S_OK, doc->get_namespaces(ns.out()));
    LONG n = 0;
    ASSERT_EQ(S_OK, ns->get_length(&n));
    std::vector<std::string> uris;
    for (LONG i = 0; i < n; ++i) {
        Bstr uri;
        ASSERT_EQ(S_OK, ns->get_namespaceURI(i, uri.out()));
        uris.push_back(uri.str());
    }
    // The whole list is compared, so the order of the URIs matters and a URI listed twice would
    // fail.
    EXPECT_EQ((std::vector<std::string>{"urn:a", "urn:b", "urn:unused", "urn:default"}), uris);

    // Prefix, URI and name as the file writes them; declarations show as
    // attributes with the prefix xmlns.
    auto item = SelectOne(doc.get(), "(//*|//@*)[namespace-uri()='urn:default']");
    Bstr prefix, uri;
    item->get_prefix(prefix.out());
    item->get_namespaceURI(uri.out());
    // A node that is in a namespace through a default declaration has an empty prefix but still
    // reports its URI.
    EXPECT_EQ("", prefix.str());
    EXPECT_EQ("urn:default", uri.str());
    auto second = SelectOne(doc.get(), "(//*|//@*)[namespace-uri()='urn:b']");
    second->get_prefix(prefix.out());
    EXPECT_EQ("b", prefix.str());
    Ptr<IXMLDOMNamedNodeMap> attrs;
    SelectOne(doc.get(), "/*")->get_attributes(attrs.out());
    Ptr<IXMLDOMNode> decl;
    // The attribute map starts with the namespace declaration, so code that walks attributes meets
    // declarations as well.
    ASSERT_EQ(S_OK, attrs->nextNode(decl.out()));
    EXPECT_EQ("xmlns:a", Name(decl.get()));
    decl->get_prefix(prefix.out());
    EXPECT_EQ("xmlns", prefix.str());
}

TEST(DomNamespaces, SelectionNamespacesGovernXPath) {
    auto doc = NewDocument();
    ASSERT_TRUE(Load(doc.get(), FixturePath("namespaces.xml")).loaded);
    EXPECT_EQ(S_OK, SetStringProperty(doc.get(), "SelectionLanguage", "XPath"));
    // Starts as success, so that the failure checked below can only come from the query.
    HRESULT hr = S_OK;
    auto none = SelectOne(doc.get(), "//b:name", &hr);
    EXPECT_TRUE(FAILED(hr));  // the prefix is not declared yet
    // The list mixes single and double quotes, separates entries by a newline or several blanks,
    // and has an entry with nothing after the colon. All of this must be accepted.
    EXPECT_EQ(S_OK, SetStringProperty(doc.get(), "SelectionNamespaces",
                                      "xmlns:a='urn:a'\nxmlns:b=\"urn:b\"  xmlns:='urn:default'\n"));
    EXPECT_EQ("seven", Text(SelectOne(doc.get(), "//b:name").get()));
    EXPECT_EQ("1", Text(SelectOne(doc.get(), "//@a:flag").get()));
    // Both prefixes of urn:b find their rows.
    Ptr<IXMLDOMNodeList> rows;
    // XPath compares namespace URIs, not the prefixes written in the file, so the single prefix b
    // declared above finds both rows.
    Bstr q("/a:root/b:row");
    ASSERT_EQ(S_OK, doc->selectNodes(q.get(), rows.out()));
    LONG n = 0;
    rows->get_length(&n);
    EXPECT_EQ(2, n);

    // A value without quotes makes the call fail, unlike the loose spacing accepted above.
    EXPECT_TRUE(FAILED(SetStringProperty(doc.get(), "SelectionNamespaces", "xmlns:x=urn:unquoted")));
    Bstr nameProp("NewParser");
    VARIANT t;
    VariantInit(&t);
    t.vt = VT_BOOL;
    t.boolVal = VARIANT_TRUE;
    // Only the return code is checked: setting this property with a boolean must succeed.
    EXPECT_EQ(S_OK, doc->setProperty(nameProp.get(), t));
}

TEST(DomNamespaces, XPathErrorsFail) {
    auto doc = NewDocument();
    ASSERT_TRUE(Load(doc.get(), FixturePath("books.xml")).loaded);
    // Two expressions are cut short and one uses an undeclared prefix. count(//Book) is valid
    // XPath but gives a number, and a selection has to give nodes.
    for (const char* bad : {"//Book[", "//@", "count(//Book)", "//x:y"}) {
        SCOPED_TRACE(bad);
        HRESULT hr = S_OK;
        auto r = SelectOne(doc.get(), bad, &hr);
        EXPECT_TRUE(FAILED(hr));
        EXPECT_FALSE(r);
    }
    // Starts as a failure, so the S_FALSE below must come from the call. A valid query that finds
    // nothing is not an error; callers tell the two apart by FAILED, not by the empty pointer.
    HRESULT hr = E_FAIL;
    auto missing = SelectOne(doc.get(), "//Nothing", &hr);
    EXPECT_EQ(S_FALSE, hr);
    EXPECT_FALSE(missing);
}

// Goes from the document's schema collection to the declaration of the node at the path, and from
// there to the name of its type. The marks in angle brackets tell where the chain stopped, while
// an empty string means that a type was found but has no name. *phr gets the result of
// getDeclaration and stays untouched when there is no collection to ask.
std::string DeclaredTypeName(IXMLDOMDocument2* doc, const std::string& xpath, HRESULT* phr) {
    Ptr<IXMLDOMSchemaCollection> ns;
    doc->get_namespaces(ns.out());
    auto ns2 = ns.as<IXMLDOMSchemaCollection2>(IID_IXMLDOMSchemaCollection2);
    if (!ns2) return "<no collection>";
    auto node = SelectOne(doc, xpath);
    Ptr<ISchemaItem> item;
    *phr = ns2->getDeclaration(node.get(), item.out());
    if (!item) return "<none>";
    Ptr<ISchemaType> type;
    // A declaration is an element or an attribute, and each has its type behind its own interface,
    // so the item is asked for one and then the other.
    if (auto e = item.as<ISchemaElement>(IID_ISchemaElement)) e->get_type(type.out());
    else if (auto a = item.as<ISchemaAttribute>(IID_ISchemaAttribute)) a->get_type(type.out());
    if (!type) return "<no type>";
    Bstr name;
    type->get_name(name.out());
    return name.str();
}

TEST(DomSchema, DeclarationsAndTheirTypes) {
    auto doc = NewDocument();
    LoadResult r = Load(doc.get(), FixturePath("orders.xml"));
    ASSERT_TRUE(r.loaded) << r.reason;
    // hr is what getDeclaration must return, and type is the name or mark from DeclaredTypeName.
    // The last row is an attribute without a declaration: S_FALSE and no item, not a failure.
    struct Case {
        const char* xpath;
        HRESULT hr;
        const char* type;
    } cases[] = {
        {"/orders/order/qty", S_OK, "int"},            // local, built-in type
        {"/orders/order/price", S_OK, "PriceType"},    // a user type
        {"/orders/order/shipped", S_OK, "date"},
        {"/orders/order/note", S_OK, ""},              // anonymous type
        {"/orders/order/@id", S_OK, "normalizedString"},
        {"/orders/order/@paid", S_OK, "boolean"},
        {"/orders/order", S_OK, "OrderType"},
        {"/orders", S_OK, ""},                         // global, anonymous
        {"/orders/@xsi:noNamespaceSchemaLocation", S_FALSE, "<none>"},
    };
    // The last path uses the xsi prefix, and a prefix must be declared for selection even though
    // the document declares it too.
    SetStringProperty(doc.get(), "SelectionNamespaces", "xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xpath);
        HRESULT hr = E_FAIL;
        EXPECT_EQ(c.type, DeclaredTypeName(doc.get(), c.xpath, &hr));
        EXPECT_EQ(c.hr, hr);
    }

    // A document without schemas declares nothing.
    ASSERT_TRUE(Load(doc.get(), FixturePath("books.xml")).loaded);
    HRESULT hr = E_FAIL;
    // The same document object was loaded a second time, so the declarations that came with
    // orders.xml must be gone along with its nodes.
    EXPECT_EQ("<none>", DeclaredTypeName(doc.get(), "/Library/Book/Year", &hr));
    EXPECT_EQ(S_FALSE, hr);
}

TEST(DomSchema, DataTypesFromTheDtAttribute) {
    auto doc = NewDocument();
    ASSERT_TRUE(Load(doc.get(), FixturePath("datatypes.xml")).loaded);
    // A null type goes with VT_NULL, the answer for a node without a data type. The attributes of
    // n have none themselves, although n does.
    struct Case {
        const char* xpath;
        VARTYPE vt;
        const char16_t* type;
    } cases[] = {
        {"/rows/row/n", VT_BSTR, u"int"},
        {"/rows/row/when", VT_BSTR, u"dateTime"},
        {"/rows/row/plain", VT_NULL, nullptr},
        {"/rows/row/n/@*", VT_NULL, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xpath);
        auto node = SelectOne(doc.get(), c.xpath);
        ASSERT_TRUE(node);
        VARIANT v;
        VariantInit(&v);
        // Any success code will do here; the variant's type tells whether there is a data type.
        EXPECT_TRUE(SUCCEEDED(node->get_dataType(&v)));
        EXPECT_EQ(c.vt, v.vt);
        if (c.type) {
            EXPECT_EQ(std::u16string(c.type), std::u16string(v.bstrVal));
        }
        VariantClear(&v);
    }
}

// selectSingleNode answers the common selections by walking the tree and
// stopping at the first match; the answer must be the first node of the
// full selection, and what the full selection rejects must still fail.
std::string Describe(IXMLDOMNode* p) {
    // A missing node gets a text of its own, so "nothing found" on both sides compares equal like
    // any other answer.
    if (!p) return "<none>";
    DOMNodeType t = NODE_INVALID;
    p->get_nodeType(&t);
    // Type, name and markup together tell nodes apart; the id attributes in the test documents
    // keep elements of the same name from looking alike.
    return std::to_string(t) + " " + Name(p) + " " + Xml(p);
}

// Every query is answered three ways: as item 0 of the full list, as a single node from the
// document, and as a single node from an inner element. All three must agree on the node and on
// whether the query fails.
TEST(DomXPath, SingleNodeIsTheFirstOfTheSelection) {
    // Prefixes p and q share one URI, d uses the same URI without a prefix, and one Book comes
    // from an entity. Elements called text, node and and have names that also mean something in
    // XPath, and the URI of o contains an apostrophe.
    const char* const kDoc =
        "<?xml version='1.0'?>\n"
        "<!DOCTYPE r [<!ENTITY e \"<Book id='from-entity'/>\">]>\n"
        "<!-- before --><?pi data?>\n"
        "<r xmlns:p='urn:p' xmlns:q='urn:p' xmlns:o=\"urn:it's\" id='r0'>"
        "<a id='a1' p:flag='f1'><p:Book id='pb1' q:attr='qa1'/><Book id='b1'><Book id='b2'/></Book></a>"
        "<q:Book id='qb1'/><Book id='b3'/>&e;<text id='t1'/><node id='n1'/><and id='and1'/>"
        "<d xmlns='urn:p' id='d1'><Book id='db1'/></d><o:x o:y='oy1'/><x.y-z id='xyz1'/></r>";
    auto doc = NewDocument();
    // The DTD declares an entity but no elements, so the document is well formed without being
    // valid. Only its parsing matters here.
    ASSERT_EQ(S_OK, doc->put_validateOnParse(VARIANT_FALSE));
    ASSERT_TRUE(LoadText(doc.get(), kDoc).loaded);
    // p is listed twice with different URIs and z has an empty one. The test fixes no meaning for
    // these, only that both ways of selecting read them alike.
    ASSERT_EQ(S_OK, SetStringProperty(doc.get(), "SelectionNamespaces",
                                      "xmlns:p='urn:none' xmlns:p='urn:p' xmlns:z='' xmlns:o=\"urn:it's\""));
    // Many of these differ slightly from a plain //name or namespace query. Excluding prefix p
    // from urn:p leaves q:attr first, excluding q as well leaves the unprefixed d, and excluding
    // the empty prefix too leaves nothing. //Book[2] counts among the children of one parent, not
    // over the document, !=p without quotes compares with child elements named p, and concat with
    // one argument is an error.
    const char* const kQueries[] = {
        "//Book", "//p:Book", "//a", "//text", "//node", "//and", "//x.y-z", "//Missing", "//o:x", "//z:Book",
        "//undeclared:Book", "//xml:Book", "// Book", "//Book ", "//Book[2]", "//1a", "//p:", "//p:*",
        "(//*|//@*)[namespace-uri()='urn:p']",
        "(//*|//@*)[namespace-uri()='urn:p' and substring-before(name(),':')!='p']",
        "(//*|//@*)[namespace-uri()='urn:p' and substring-before(name(),':')!='p' and substring-before(name(),':')!='q']",
        "(//*|//@*)[namespace-uri()='urn:p' and substring-before(name(),':')!='p' and substring-before(name(),':')!='q'"
        " and substring-before(name(),':')!='']",
        "(//*|//@*)[namespace-uri()=\"urn:it's\"]",
        "(//*|//@*)[namespace-uri()=concat('urn:it', \"'\", 's') and substring-before(name(),':')!='o']",
        "(//*|//@*)[namespace-uri()='']",
        "(//*|//@*)[namespace-uri()='urn:none']",
        " ( //* | //@* ) [ namespace-uri() = 'urn:p' and  substring-before( name() , ':' ) != 'p' ] ",
        "(//*|//@*)[namespace-uri()='urn:p' and substring-before(name(),':')!=p]",
        "(//*|//@*)[namespace-uri()=concat('urn:p')]",
        "(//*|//@*)[namespace-uri()='urn:p'",
        "(//*|//@*)[namespace-uri()='urn:p'][2]",
    };
    for (const char* query : kQueries) {
        SCOPED_TRACE(query);
        HRESULT hrAll = S_OK, hrOne = S_OK;
        Ptr<IXMLDOMNodeList> all;
        Bstr q(query);
        hrAll = doc->selectNodes(q.get(), all.out());
        Ptr<IXMLDOMNode> first;
        if (SUCCEEDED(hrAll)) all->get_item(0, first.out());
        auto one = SelectOne(doc.get(), query, &hrOne);
        // Only failure as such has to agree, not the particular error code.
        EXPECT_EQ(FAILED(hrAll), FAILED(hrOne));
        EXPECT_EQ(Describe(first.get()), Describe(one.get()));
        if (SUCCEEDED(hrOne)) {
            // Success with no node must be S_FALSE, so S_OK always comes with a node.
            EXPECT_EQ(one ? S_OK : S_FALSE, hrOne);
        }
        // From an element inside the document the selection still starts at the root.
        auto inner = SelectOne(doc.get(), "//a");
        ASSERT_TRUE(inner);
        HRESULT hrInner = S_OK;
        auto fromInner = SelectOne(inner.get(), query, &hrInner);
        EXPECT_EQ(FAILED(hrAll), FAILED(hrInner));
        EXPECT_EQ(Describe(first.get()), Describe(fromInner.get()));
    }
}

// An element's text: trimmed at both ends unless white space is preserved
// for it, whatever its content is made of.
TEST(DomWhitespace, ElementTextTrimming) {
    // The carriage returns are written as character references because a parser turns a raw one
    // into a line feed. They therefore reach the text, and trimming has to treat them as white
    // space.
    const char* const kDoc =
        "<r><a> \t lead and trail&#13;\n</a><b>inner  space</b><c/><d>&#xe9;t&#233; \xe2\x82\xac \xf0\x9f\x98\x80 </d>"
        "<e> x <![CDATA[ y ]]> z </e><f><g> one </g><g>two </g></f>"
        "<p xml:space='preserve'><h> kept </h><q xml:space='default'><i> trimmed </i></q></p>"
        "<j>&#13;&#9;</j></r>";
    struct Case {
        const char* path;
        const char* text;         // preserveWhiteSpace off
        const char* preserved;    // preserveWhiteSpace on
    };
    // Only the outer ends of the joined text are trimmed: " x ", " y " and " z " give "x  y  z",
    // with the blanks at the seams kept. Under xml:space='preserve' nothing is trimmed even with
    // the flag off, the inner 'default' brings trimming back, and with the flag on that 'default'
    // has no effect.
    const Case kCases[] = {
        {"/r/a", "lead and trail", " \t lead and trail\r\n"},
        {"/r/b", "inner  space", "inner  space"},
        {"/r/c", "", ""},
        {"/r/d", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 "},
        {"/r/e", "x  y  z", " x  y  z "},
        {"/r/f", "one two", " one two "},
        {"/r/p/h", " kept ", " kept "},
        {"/r/p/q/i", "trimmed", " trimmed "},
        {"/r/j", "", "\r\t"},
    };
    // Each setting gets a new document, since the flag has to be in place before the text is
    // loaded.
    for (bool bPreserve : {false, true}) {
        auto doc = NewDocument();
        doc->put_preserveWhiteSpace(bPreserve ? VARIANT_TRUE : VARIANT_FALSE);
        ASSERT_TRUE(LoadText(doc.get(), kDoc).loaded);
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(c.path) + (bPreserve ? " preserved" : ""));
            EXPECT_EQ(bPreserve ? c.preserved : c.text, Text(SelectOne(doc.get(), c.path).get()));
        }
    }
}

// Absolute child paths are walked as the list is read; every list operation
// must see the nodes libxml2 selects for the same path, in the same order.
std::vector<std::string> Items(IXMLDOMNodeList* list) {
    std::vector<std::string> out;
    // Stays at -1 if the length cannot be read, so the loop is skipped and an empty list returned.
    LONG n = -1;
    EXPECT_EQ(S_OK, list->get_length(&n));
    for (LONG i = 0; i < n; ++i) {
        Ptr<IXMLDOMNode> item;
        // The checks here record a failure and carry on; the asserting kind cannot be used in a
        // function that returns a value.
        EXPECT_EQ(S_OK, list->get_item(i, item.out()));
        out.push_back(Describe(item.get()));
    }
    return out;
}

TEST(DomXPath, ChildPathListsMatchTheSelection) {
    // The a elements are of three sorts: without a namespace, with prefix p, and in the same
    // namespace by default declaration. /r/p:a finds pa1 and da1, /r/p:a/b only pb1, and
    // /r/p:a/p:b only db1. The comment, the text and x stand between the matches and must be
    // passed over.
    const char* const kDoc =
        "<r xmlns:p='urn:p'><!-- c --><a id='a1'><b id='b1'/>text<b id='b2'><c id='c1'/></b><x/></a>"
        "<a id='a2'/><a id='a3'><b id='b3'><c id='c2'/><c id='c3'/></b></a><p:a id='pa1'><b id='pb1'/></p:a>"
        "<a xmlns='urn:p' id='da1'><b id='db1'/></a></r>";
    auto doc = NewDocument();
    ASSERT_TRUE(LoadText(doc.get(), kDoc).loaded);
    ASSERT_EQ(S_OK, SetStringProperty(doc.get(), "SelectionNamespaces", "xmlns:p='urn:p'"));
    // Besides paths with matches there are some that end early: /a does not fit the root element,
    // /r/a/b/c/d goes one level too deep, and q is an undeclared prefix that must fail.
    for (const char* path : {"/r", "/r/a", "/r/a/b", "/r/a/b/c", "/r/p:a", "/r/p:a/b", "/r/p:a/p:b", "/r/none",
                             "/a", "/r/a/b/c/d", "/r/q:a"}) {
        SCOPED_TRACE(path);
        // The parentheses do not change which nodes are selected, but the query is no longer a
        // bare child path, which gives a reference to hold the walked list against.
        Bstr lazy(path), full("(" + std::string(path) + ")");
        Ptr<IXMLDOMNodeList> listLazy, listFull;
        HRESULT hrLazy = doc->selectNodes(lazy.get(), listLazy.out());
        HRESULT hrFull = doc->selectNodes(full.get(), listFull.out());
        EXPECT_EQ(FAILED(hrFull), FAILED(hrLazy));
        if (FAILED(hrFull) || FAILED(hrLazy)) continue;
        std::vector<std::string> expected = Items(listFull.get());

        // nextNode to the end and past it, then reset and once more.
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<std::string> walked;
            Ptr<IXMLDOMNode> node;
            while (listLazy->nextNode(node.out()) == S_OK && node) walked.push_back(Describe(node.get()));
            EXPECT_EQ(expected, walked);
            // The loop has already met the end once; asking again must give the same answer and
            // not start over.
            EXPECT_EQ(S_FALSE, listLazy->nextNode(node.out()));
            EXPECT_FALSE(node);
            // Puts the cursor back at the start, so the second pass must find the same nodes as
            // the first.
            listLazy->reset();
        }
        // get_item before the walk has got there, then nextNode from the start.
        Ptr<IXMLDOMNodeList> fresh;
        ASSERT_EQ(S_OK, doc->selectNodes(lazy.get(), fresh.out()));
        Ptr<IXMLDOMNode> last, beyond, first;
        LONG n = static_cast<LONG>(expected.size());
        // Asks for the last node before any other has been read: for /r/a that is index 2 of 3.
        // With an empty selection the index is -1, which must answer S_FALSE without a node.
        EXPECT_EQ(n ? S_OK : S_FALSE, fresh->get_item(n - 1, last.out()));
        EXPECT_EQ(n ? expected.back() : "<none>", Describe(last.get()));
        EXPECT_EQ(S_FALSE, fresh->get_item(n, beyond.out()));
        // get_item has been to the end of the list by now, yet nextNode must still begin with the
        // first node: access by index leaves the cursor alone.
        fresh->nextNode(first.out());
        EXPECT_EQ(n ? expected.front() : "<none>", Describe(first.get()));
        // Reads the length and every index after the cursor has moved, so neither may depend on
        // where nextNode stands.
        EXPECT_EQ(expected, Items(fresh.get()));
        // Single nodes of the same paths.
        HRESULT hrOne = S_OK;
        auto one = SelectOne(doc.get(), path, &hrOne);
        EXPECT_EQ(n ? expected.front() : "<none>", Describe(one.get()));
    }
}

}  // namespace
