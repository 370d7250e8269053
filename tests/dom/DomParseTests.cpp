// Parsing without blank text nodes, and xsl:sort's ordering, each checked
// against trees and orders known to be right.
#include "DomTestSupport.h"

#include <libxml/parser.h>
#include <libxslt/transform.h>
#include <libxslt/xsltutils.h>

#include <cstdio>

using namespace domtest;

namespace {

// The tree below a node, every node visible: text as [..], CDATA as {..},
// comments as (!..), processing instructions as (?..).
std::string Tree(IXMLDOMNode* p) {
    DOMNodeType type = NODE_INVALID;
    p->get_nodeType(&type);
    // Returns the node's value as UTF-8, or an empty string when the call fails or the variant
    // holds no string. The text is taken by its stored length, and it is converted before
    // VariantClear releases the string.
    auto value = [&] {
        VARIANT v;
        VariantInit(&v);
        std::string s;
        if (SUCCEEDED(p->get_nodeValue(&v)) && v.vt == VT_BSTR) s = ToUtf8(v.bstrVal, SysStringLen(v.bstrVal));
        VariantClear(&v);
        return s;
    };
    // Kinds without visible children return here with their own mark. The rest, the document and
    // elements among them, go on to the loop, and of those only an element adds marks around its
    // children.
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
    // Attributes are left out and the closing mark carries no name, so xml:space never shows in an
    // expected tree: <r><a> x </a></r> becomes <r><a>[ x ]</></>.
    return type == NODE_ELEMENT ? "<" + Name(p) + ">" + s + "</>" : s;
}

std::string Spaces(size_t n) { return std::string(n, ' '); }

// Blank text is dropped unless xml:space="preserve" applies, wherever it
// sits: beside text, CDATA, comments, character and entity references, and
// in runs longer than the parser hands over at once.
TEST(DomParse, BlankTextAcrossEvents) {
    // The entities bring in blanks alone, text alone, blanks around an element, text mixed with an
    // element, and an element with its own xml:space. Text on both sides of a reference joins: two
    // blanks and then mix twice give three blanks, y and a blank, an e, two blanks, y and a blank,
    // and another e; the last blank stands alone and is dropped.
    const std::string kDtd =
        "<!DOCTYPE r [<!ENTITY sp '  '><!ENTITY t 'x'><!ENTITY el '  <e>  </e>  '><!ENTITY mix ' y <e/> '>"
        "<!ENTITY pre '<p xml:space=\"preserve\">  <e/>  </p>'>]>";
    struct Case {
        std::string xml;
        bool preserve;  // preserveWhiteSpace
        std::string tree;
    };
    // A run of text is kept or dropped as a whole: one character that is not blank keeps the
    // blanks around it. CDATA sections, comments, processing instructions and elements end a run,
    // and a blank CDATA section itself stays. With the flag on, even xml:space='default' drops
    // nothing.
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
        // The last case holds 3500 blanks, so only the start of the source goes into a failure
        // message.
        SCOPED_TRACE(c.xml.substr(0, 120));
        auto doc = NewDocument();
        // Set before the load, because blank text is dropped while the document is being parsed.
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
        // A newline and then 0 to 36 blanks, tabs when i + k divides by 3 and spaces otherwise.
        // For i = 7, blank(1) has 8 spaces and blank(2) has 9 tabs.
        auto blank = [&](int k) { return "\n" + std::string(static_cast<size_t>((i + k) % 37), (i + k) % 3 ? ' ' : '\t'); };
        std::string item = "<b n='" + std::to_string(i) + "'>" + (i % 5 ? "t" + std::to_string(i) : "") + "</b>";
        // These blanks go into both files, since they belong to a text with a word in it and must
        // survive. The empty comment ends that text; without it the next round's blank(0) would
        // join it in the pretty file only, and the trees would differ.
        std::string text = i % 7 == 0 ? blank(1) + "w" + std::to_string(i) + blank(2) + "<!---->" : "";
        // blank(0) is the only part of a round that the flat file lacks.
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
    // The same text is parsed once more from memory, so loading from a file and from a string are
    // both held to the flat tree.
    auto c = NewDocument();
    ASSERT_TRUE(LoadText(c.get(), pretty).loaded);
    EXPECT_EQ(Tree(b.get()), Tree(c.get()));
}

}  // namespace

namespace {

// The order libxslt's own sort gives: the same stylesheet run by libxslt
// directly, outside the server.
std::string LibxsltOrder(const std::string& source, const std::string& stylesheet) {
    xmlDocPtr pSource = xmlReadMemory(source.data(), static_cast<int>(source.size()), nullptr, nullptr, 0);
    xmlDocPtr pStyleDoc = xmlReadMemory(stylesheet.data(), static_cast<int>(stylesheet.size()), nullptr, nullptr, 0);
    // On success the stylesheet takes over its document and frees it with itself. On failure the
    // document still belongs to this function, which is why the cleanup below frees one or the
    // other, not both.
    xsltStylesheetPtr pStyle = pStyleDoc ? xsltParseStylesheetDoc(pStyleDoc) : nullptr;
    // If either parse failed there is no result, and the empty string returned tells the caller
    // so.
    xmlDocPtr pOut = pStyle && pSource ? xsltApplyStylesheet(pStyle, pSource, nullptr) : nullptr;
    std::string s;
    if (pOut) {
        // The content is a copy allocated by libxml2 and has to go back through xmlFree.
        xmlChar* p = xmlNodeGetContent(xmlDocGetRootElement(pOut));
        s = p ? reinterpret_cast<const char*>(p) : "";
        xmlFree(p);
    }
    xmlFreeDoc(pOut);
    if (pStyle) xsltFreeStylesheet(pStyle);
    else xmlFreeDoc(pStyleDoc);
    xmlFreeDoc(pSource);
    return s;
}

// xsl:sort orders exactly as libxslt's own sort: text by code point, ties
// in document order, numbers with NaN first, descending, several keys,
// keys that tie on their first eight bytes, non-ASCII text.
TEST(DomParse, SortMatchesLibxslt) {
    // Repeated keys test that ties keep document order. The keys around "abcdefgh" agree in their
    // first eight bytes or differ just at the eighth, or are shorter, so a comparison that looked
    // no further than eight bytes would misplace them.
    const char* kKeys[] = {"b", "a", "", "abcdefgh", "abcdefghi", "abcdefgh", "abcdefgg\xc3\xa9", "abcdefgh\xc3\xa9x",
                           "abcdefgh\xc3\xa9", "\xc3\xa9t\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac", "B", "a", "abcdefg",
                           "abcdefghij", "abcdefghia", " a", "10", "9", "-1", "-0", "0", "x", "1e3", "NaN", "-Infinity",
                           "1.5", "-2.25", "abcdefgh", "Z\xf0\x9f\x98\x80", "", "a"};
    std::string source = "<t>";
    int i = 0;
    for (const char* k : kKeys) {
        std::string esc;
        for (const char* p = k; *p; ++p) esc += *p == '\'' ? std::string("&apos;") : std::string(1, *p);
        // The number counts from 1 in document order, so the list of numbers written out is the
        // sorted order itself.
        ++i;
        source += "<r i='" + std::to_string(i) + "' k='" + esc + "' m='" + std::to_string(i % 3) + "'/>";
    }
    // Many ties and many distinct keys, as a big sort meets them.
    for (int j = 0; j < 2000; ++j) {
        ++i;
        // 331 distinct keys over 2000 rows give each key six or seven rows. For j = 1 the key is
        // key306 and m is 31; every fourth row takes -j instead, which mixes in negative numbers.
        source += "<r i='" + std::to_string(i) + "' k='key" + std::to_string((j * 7919) % 331) + "' m='" +
                  std::to_string(j % 4 == 0 ? -j : (j * 31) % 97) + "'/>";
    }
    source += "</t>";
    // The missing attribute ties every row, leaving the second key to decide, and sorting on @i
    // descending turns document order round within equal @k.
    const char* kSorts[] = {
        "<xsl:sort select='@k'/>",
        "<xsl:sort select='@k' order='descending'/>",
        "<xsl:sort select='@k' data-type='number'/>",
        "<xsl:sort select='@k' data-type='number' order='descending'/>",
        "<xsl:sort select='@m' data-type='number'/><xsl:sort select='@k' order='descending'/>",
        "<xsl:sort select='@m'/><xsl:sort select='@k' data-type='number'/>",
        "<xsl:sort select='@k' order='descending'/><xsl:sort select='@i' data-type='number' order='descending'/>",
        "<xsl:sort select='substring(@k, 2)'/>",
        "<xsl:sort select='@missing'/><xsl:sort select='@m' data-type='number' order='descending'/>",
    };
    auto doc = NewDocument();
    ASSERT_TRUE(LoadText(doc.get(), source).loaded);
    for (const char* sorts : kSorts) {
        SCOPED_TRACE(sorts);
        std::string text = std::string("<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                                       "<xsl:template match='/'><o><xsl:for-each select='//r'>") +
                           sorts + "<xsl:value-of select='@i'/>,</xsl:for-each></o></xsl:template></xsl:stylesheet>";
        auto style = NewDocument();
        ASSERT_TRUE(LoadText(style.get(), text).loaded);
        Bstr out;
        ASSERT_EQ(S_OK, doc->transformNode(style.get(), out.out()));
        std::string expected = LibxsltOrder(source, text);
        // A failed reference run returns an empty string, which must not pass as an order.
        ASSERT_FALSE(expected.empty());
        std::string got = out.str();
        size_t lt = got.find("<o>");
        ASSERT_NE(std::string::npos, lt) << got;
        // The server's answer is serialized markup while the reference is bare text, so only what
        // lies between the o tags is compared; 3 is the length of the opening tag.
        got = got.substr(lt + 3, got.rfind("</o>") - lt - 3);
        EXPECT_EQ(expected, got);
    }
}

}  // namespace
