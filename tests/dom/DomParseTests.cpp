// Parsing without blank text nodes, checked against trees known to be right.
#include "DomTestSupport.h"

using namespace domtest;

namespace {

// The tree below a node, every node visible: text as [..], CDATA as {..},
// comments as (!..), processing instructions as (?..).
std::string Tree(IXMLDOMNode* p) {
    DOMNodeType type = NODE_INVALID;
    p->get_nodeType(&type);
    auto value = [&] {
        VARIANT v;
        VariantInit(&v);
        std::string s;
        if (SUCCEEDED(p->get_nodeValue(&v)) && v.vt == VT_BSTR) s = ToUtf8(v.bstrVal, SysStringLen(v.bstrVal));
        VariantClear(&v);
        return s;
    };
    switch (type) {
    case NODE_TEXT: return "[" + value() + "]";
    case NODE_CDATA_SECTION: return "{" + value() + "}";
    case NODE_COMMENT: return "(!" + value() + ")";
    case NODE_PROCESSING_INSTRUCTION: return "(?" + value() + ")";
    default: break;
    }
    std::string s;
    Ptr<IXMLDOMNode> c;
    p->get_firstChild(c.out());
    while (c) {
        s += Tree(c.get());
        Ptr<IXMLDOMNode> next;
        c->get_nextSibling(next.out());
        c = std::move(next);
    }
    return type == NODE_ELEMENT ? "<" + Name(p) + ">" + s + "</>" : s;
}

std::string Spaces(size_t n) { return std::string(n, ' '); }

// Blank text is dropped unless xml:space="preserve" applies, wherever it
// sits: beside text, CDATA, comments, character and entity references, and
// in runs longer than the parser hands over at once.
TEST(DomParse, BlankTextAcrossEvents) {
    const std::string kDtd =
        "<!DOCTYPE r [<!ENTITY sp '  '><!ENTITY t 'x'><!ENTITY el '  <e>  </e>  '><!ENTITY mix ' y <e/> '>"
        "<!ENTITY pre '<p xml:space=\"preserve\">  <e/>  </p>'>]>";
    struct Case {
        std::string xml;
        bool preserve;  // preserveWhiteSpace
        std::string tree;
    };
    const Case kCases[] = {
        {"<r>\n  <a> x </a>\n  <b>   </b>\n  <c>one <i>two</i> three</c>\n</r>", false,
         "<r><a>[ x ]</><b></><c>[one ]<i>[two]</>[ three]</></>"},
        {"<r>\n  <a> x </a>\n  <b>   </b>\n</r>", true, "<r>[\n  ]<a>[ x ]</>[\n  ]<b>[   ]</>[\n]</>"},
        {"<r>  x  <e/>  \n  <e/>y </r>", false, "<r>[  x  ]<e></><e></>[y ]</>"},
        {"<r>  <![CDATA[  ]]>  <![CDATA[x]]>  z  <![CDATA[]]>\t</r>", false, "<r>{  }{x}[  z  ]{}</>"},
        {"<r>&#32;&#10;<a>&#32;x</a><b> &#32; </b><c>x&#32;</c></r>", false, "<r><a>[ x]</><b></><c>[x ]</></>"},
        {"<r><a>&amp;  </a><b>  &lt;</b><c>  &amp;  <e/>  </c></r>", false, "<r><a>[&  ]</><b>[  <]</><c>[  &  ]<e></></></>"},
        {kDtd + "<r><a>  &t;  </a><b>&sp;</b><c>  &el;  </c><d>&t;  <e/></d><f>  &mix;&mix;</f><g>  &pre;  </g></r>",
         false,
         "<r><a>[  x  ]</><b></><c><e></></><d>[x  ]<e></></><f>[   y ]<e></>[  y ]<e></></>"
         "<g><p>[  ]<e></>[  ]</></></>"},
        {kDtd + "<r xml:space='preserve'> &sp; <a xml:space='default'> &el; </a> </r>", false,
         "<r>[    ]<a><e></></>[ ]</>"},
        {"<r xml:space='preserve'>  <a xml:space='default'>  <b>  </b>  <c xml:space='preserve'>  <d/>  </c>  </a>  </r>",
         false, "<r>[  ]<a><b></><c>[  ]<d></>[  ]</></>[  ]</>"},
        {"<r>  <a xml:space='default'>  <b/>  </a>  </r>", true, "<r>[  ]<a>[  ]<b></>[  ]</>[  ]</>"},
        {"<r>  <!-- c -->  <?p q?>  <a>x<!--c-->  </a>\n</r>", false, "<r>(! c )(?q)<a>[x](!c)</></>"},
        {"<r><a>" + Spaces(700) + "</a><b>x" + Spaces(700) + "</b><c>" + Spaces(700) + "y</c><d>" + Spaces(700) +
             "<e/>" + Spaces(700) + "</d></r>",
         false, "<r><a></><b>[x" + Spaces(700) + "]</><c>[" + Spaces(700) + "y]</><d><e></></></>"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.xml.substr(0, 120));
        auto doc = NewDocument();
        doc->put_preserveWhiteSpace(c.preserve ? VARIANT_TRUE : VARIANT_FALSE);
        auto r = LoadText(doc.get(), c.xml);
        ASSERT_TRUE(r.loaded) << r.reason;
        EXPECT_EQ(c.tree, Tree(doc.get()));
    }
}

// A pretty-printed file bigger than the parser's reads, with blank runs of
// every length and text beside them, loads as the same file written
// without the blank runs.
TEST(DomParse, BlankRunsAcrossReads) {
    std::string pretty = "<r>", flat = "<r>";
    for (int i = 0; i < 3000; ++i) {
        auto blank = [&](int k) { return "\n" + std::string(static_cast<size_t>((i + k) % 37), (i + k) % 3 ? ' ' : '\t'); };
        std::string item = "<b n='" + std::to_string(i) + "'>" + (i % 5 ? "t" + std::to_string(i) : "") + "</b>";
        std::string text = i % 7 == 0 ? blank(1) + "w" + std::to_string(i) + blank(2) + "<!---->" : "";
        pretty += blank(0) + item + text;
        flat += item + text;
    }
    pretty += "\n</r>\n";
    flat += "</r>";
    TempDir dir;
    WriteFile(dir.File("pretty.xml"), pretty);
    WriteFile(dir.File("flat.xml"), flat);
    auto a = NewDocument(), b = NewDocument();
    ASSERT_TRUE(Load(a.get(), dir.File("pretty.xml")).loaded);
    ASSERT_TRUE(Load(b.get(), dir.File("flat.xml")).loaded);
    EXPECT_EQ(Tree(b.get()), Tree(a.get()));
    auto c = NewDocument();
    ASSERT_TRUE(LoadText(c.get(), pretty).loaded);
    EXPECT_EQ(Tree(b.get()), Tree(c.get()));
}

}  // namespace
