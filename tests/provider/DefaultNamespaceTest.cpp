// DefaultNamespaceTest.cpp - documents whose elements are in a default
// namespace (xmlns="..."), from TABLES to COLUMNS, queries and the
// stylesheet the command hands out.
//
// XPath reads an unprefixed name as no namespace, so a table named as the
// elements are written must reach them through a prefix the provider
// declares for their namespace. The fixtures are small extracts of real
// documents; each says where it comes from.
#include "ProviderHarness.h"

#include <tarnwell.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using Rows = std::vector<std::vector<std::u16string>>;

std::string Narrow(const std::u16string& text) {
    std::string s;
    for (char16_t ch : text) s.push_back(ch < 0x80 ? static_cast<char>(ch) : '?');
    return s;
}

// Extract of /usr/share/doc/libkml-dev/examples/kml/kmlsamples.kml (Debian
// package libkml-dev 1.3.0-10, BSD-3-Clause): one folder of placemarks, the
// second placemark and the second folder added after the first's pattern.
const char kKml[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<kml xmlns=\"http://earth.google.com/kml/2.2\">\n"
    "  <Document>\n"
    "    <name>KML Samples</name>\n"
    "    <Folder>\n"
    "      <name>Placemarks</name>\n"
    "      <Placemark>\n"
    "        <name>Simple placemark</name>\n"
    "        <Point><coordinates>-122.0822035425683,37.42228990140251,0</coordinates></Point>\n"
    "      </Placemark>\n"
    "      <Placemark>\n"
    "        <name>Floating placemark</name>\n"
    "        <visibility>0</visibility>\n"
    "        <Point><coordinates>-122.084075,37.4220033612141,50</coordinates></Point>\n"
    "      </Placemark>\n"
    "    </Folder>\n"
    "    <Folder>\n"
    "      <name>Styles</name>\n"
    "      <Placemark><name>Extruded placemark</name></Placemark>\n"
    "    </Folder>\n"
    "  </Document>\n"
    "</kml>\n";

// Extract of .../gofeed/testdata/parser/atom/atom03_feed_entry_link_multiple.xml
// (Debian package golang-github-mmcdole-gofeed-dev 1.1.3-1, Expat): the
// links' attributes carry no prefix and so are in no namespace.
const char kAtom[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<feed xmlns=\"http://purl.org/atom/ns#\" version=\"0.3\">\n"
    "  <entry>\n"
    "    <link rel=\"alternate\" type=\"application/xhtml+xml\" href=\"http://www.example.org\"/>\n"
    "    <link rel=\"service.post\" type=\"application/atom+xml\" href=\"http://www.example.org/post\"/>\n"
    "  </entry>\n"
    "</feed>\n";

// Extract of /usr/share/doc/docbook-xsl-ns/examples/foo.1.example_manpage.xml
// (Debian package docbook-xsl-ns 1.79.2+dfsg-2, MIT/X Consortium), the
// entities written out and a second reference added: the page's own volume
// and the pages it refers to.
const char kDocBook[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<refentry xmlns=\"http://docbook.org/ns/docbook\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"5.0\">\n"
    "  <refmeta><refentrytitle>FOO</refentrytitle><manvolnum>1</manvolnum></refmeta>\n"
    "  <refsect1><para>rearranges them for the\n"
    "    <citerefentry><refentrytitle>xyzzy</refentrytitle><manvolnum>1</manvolnum></citerefentry> linker;\n"
    "    see <citerefentry><refentrytitle>bar.conf</refentrytitle><manvolnum>5</manvolnum></citerefentry>.\n"
    "  </para></refsect1>\n"
    "</refentry>\n";

// A document of the shape of an XHTML page whose DTD gives the namespace:
// the internal subset fixes xmlns on html, so no element writes it.
const char kFixedXmlns[] =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE html [\n"
    "  <!ELEMENT html (body)>\n"
    "  <!ATTLIST html xmlns CDATA #FIXED \"http://www.w3.org/1999/xhtml\">\n"
    "  <!ELEMENT body (a*)>\n"
    "  <!ELEMENT a (#PCDATA)>\n"
    "  <!ATTLIST a href CDATA #IMPLIED>\n"
    "]>\n"
    "<html><body><a href=\"encoding.html\">Encodings</a><a href=\"xml.html\">Home</a></body></html>\n";

// The same local name in no namespace and in a default one: an SVG picture
// inside a page whose own elements are in no namespace.
const char kMixed[] =
    "<?xml version=\"1.0\"?>\n"
    "<page>\n"
    "  <svg xmlns=\"http://www.w3.org/2000/svg\"><g id=\"inner\"><desc>picture</desc></g></svg>\n"
    "  <g id=\"outer\"><desc>page</desc></g>\n"
    "</page>\n";

class DefaultNamespaceTest : public ProviderTest {
protected:
    HRESULT Query(const char16_t* pszSql, Rows* pRows, std::u16string* pStylesheet = nullptr,
                  std::vector<ColumnDesc>* pColumns = nullptr) {
        CComPtr<ICommandText> spCommand = NewCommand(pszSql);
        CComPtr<IUnknown> spRowset;
        HRESULT hr = Execute(spCommand, IID_IRowset, &spRowset);
        if (FAILED(hr)) return hr;
        *pRows = ReadAll(spRowset);
        if (pColumns) *pColumns = Columns(spRowset);
        if (pStylesheet) {
            CComQIPtr<IXMLCommandExplain> spExplain(spCommand, IID_IXMLCommandExplain);
            CComBSTR bstr;
            if (!spExplain || FAILED(spExplain->GetStylesheet(&bstr))) return E_FAIL;
            pStylesheet->assign(bstr.m_str, bstr.Length());
        }
        return hr;
    }

    // One text column (by ordinal) of a schema rowset, restricted by table
    // name; a null reads as the empty text.
    std::vector<std::u16string> SchemaColumn(REFGUID schema, const char16_t* pszTable, DBORDINAL iOrdinal) {
        std::vector<std::u16string> values;
        CComQIPtr<IDBSchemaRowset> spSchema(m_spSession, IID_IDBSchemaRowset);
        EXPECT_TRUE(spSchema);
        if (!spSchema) return values;
        CComVariant restrictions[3];
        if (pszTable) restrictions[2] = CComVariant(pszTable);
        CComPtr<IRowset> spRowset;
        EXPECT_EQ(S_OK, spSchema->GetRowset(nullptr, schema, 3, restrictions, IID_IRowset, 0, nullptr,
                                            reinterpret_cast<IUnknown**>(&spRowset)));
        CComQIPtr<IAccessor> spAccessor(spRowset, IID_IAccessor);
        if (!spAccessor) return values;
        const DBLENGTH cbText = 512;
        DBBINDING binding = MakeBinding(iOrdinal, DBTYPE_WSTR, cbText, 0, cbText, cbText + sizeof(DBLENGTH));
        HACCESSOR hAccessor = DB_NULL_HACCESSOR;
        EXPECT_EQ(S_OK, spAccessor->CreateAccessor(DBACCESSOR_ROWDATA, 1, &binding, 0, &hAccessor, nullptr));
        std::vector<BYTE> buffer(cbText + sizeof(DBLENGTH) + sizeof(DBSTATUS));
        for (;;) {
            DBCOUNTITEM cObtained = 0;
            HROW hRow[1];
            HROW* phRows = hRow;
            if (spRowset->GetNextRows(DB_NULL_HCHAPTER, 0, 1, &cObtained, &phRows) != S_OK || cObtained == 0) break;
            EXPECT_EQ(S_OK, spRowset->GetData(hRow[0], hAccessor, buffer.data()));
            DBSTATUS status;
            std::memcpy(&status, buffer.data() + binding.obStatus, sizeof(status));
            values.emplace_back(status == DBSTATUS_S_OK ? reinterpret_cast<const char16_t*>(buffer.data()) : u"");
            spRowset->ReleaseRows(1, hRow, nullptr, nullptr, nullptr);
        }
        spAccessor->ReleaseAccessor(hAccessor, nullptr);
        return values;
    }
};

struct QueryCase {
    const char* pszWhat;
    const char* pszDocument;
    const char16_t* pszSql;
    Rows rows;
};

TEST_F(DefaultNamespaceTest, QueriesReachTheElements) {
    const QueryCase cases[] = {
        {"rows, a child column and a sort key", kKml, u"SELECT name FROM Placemark ORDER BY name",
         {{u"Extruded placemark"}, {u"Floating placemark"}, {u"Simple placemark"}}},
        {"a condition on a child", kKml, u"SELECT name FROM Placemark WHERE name = 'Simple placemark'",
         {{u"Simple placemark"}}},
        {"nesting: the rows of each folder", kKml, u"SELECT Folder.name, Placemark.name FROM Folder, Placemark",
         {{u"Placemarks", u"Simple placemark"}, {u"Placemarks", u"Floating placemark"},
          {u"Styles", u"Extruded placemark"}}},
        {"three tables deep", kKml, u"SELECT Placemark.name, coordinates FROM Placemark, Point",
         {{u"Simple placemark", u"-122.0822035425683,37.42228990140251,0"},
          {u"Floating placemark", u"-122.084075,37.4220033612141,50"}}},
        {"unprefixed attributes stay in no namespace", kAtom, u"SELECT href FROM link WHERE rel = 'alternate'",
         {{u"http://www.example.org"}}},
        {"a join on children of the default namespace", kDocBook,
         u"SELECT citerefentry.refentrytitle, refmeta.refentrytitle FROM citerefentry, refmeta "
         u"WHERE citerefentry.manvolnum = refmeta.manvolnum",
         {{u"xyzzy", u"FOO"}}},
        {"a namespace fixed by the DTD", kFixedXmlns, u"SELECT href FROM a ORDER BY href DESC",
         {{u"xml.html"}, {u"encoding.html"}}},
        {"no namespace wins over a default one", kMixed, u"SELECT id, desc FROM g", {{u"outer", u"page"}}},
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        TearDown();
        Open(c.pszDocument);
        Rows rows;
        ASSERT_EQ(S_OK, Query(c.pszSql, &rows));
        EXPECT_EQ(c.rows, rows);
    }
}

// The stylesheet declares its own prefix for the namespace and reads the
// table, its children and sort keys through it; attributes keep no prefix.
TEST_F(DefaultNamespaceTest, StylesheetDeclaresAPrefix) {
    Open(kAtom);
    Rows rows;
    std::u16string stylesheet;
    ASSERT_EQ(S_OK, Query(u"SELECT href FROM link ORDER BY rel", &rows, &stylesheet));
    EXPECT_NE(std::u16string::npos, stylesheet.find(u"xmlns:d='http://purl.org/atom/ns#'")) << Narrow(stylesheet);
    EXPECT_NE(std::u16string::npos, stylesheet.find(u"select=\".//d:link\"")) << Narrow(stylesheet);
    EXPECT_NE(std::u16string::npos, stylesheet.find(u"match=\"d:link\"")) << Narrow(stylesheet);
    EXPECT_NE(std::u16string::npos, stylesheet.find(u"<xsl:sort select=\"@rel\"")) << Narrow(stylesheet);
    EXPECT_EQ((Rows{{u"http://www.example.org"}, {u"http://www.example.org/post"}}), rows);

    // A document that uses "d" itself gets another prefix, and its own "d"
    // still reads its own elements.
    TearDown();
    Open("<?xml version=\"1.0\"?>\n"
         "<r xmlns=\"urn:example:main\" xmlns:d=\"urn:example:other\">"
         "<item><d:code>A</d:code><label>first</label></item>"
         "<item><d:code>B</d:code><label>second</label></item></r>");
    ASSERT_EQ(S_OK, Query(u"SELECT d:code, label FROM item WHERE label = 'second'", &rows, &stylesheet));
    EXPECT_EQ((Rows{{u"B", u"second"}}), rows);
    EXPECT_NE(std::u16string::npos, stylesheet.find(u"xmlns:d2='urn:example:main'")) << Narrow(stylesheet);
    EXPECT_NE(std::u16string::npos, stylesheet.find(u"xmlns:d='urn:example:other'")) << Narrow(stylesheet);
}

TEST_F(DefaultNamespaceTest, TablesAndColumnsRowsets) {
    Open(kKml);
    // TABLE_NAME is the third column of TABLES, COLUMN_NAME the fourth of COLUMNS.
    std::vector<std::u16string> tables = SchemaColumn(DBSCHEMA_TABLES, nullptr, 3);
    EXPECT_NE(tables.end(), std::find(tables.begin(), tables.end(), u"Placemark"));
    // The first placemark's leaf child, by its name in the file.
    EXPECT_EQ((std::vector<std::u16string>{u"rowid", u"name"}), SchemaColumn(DBSCHEMA_COLUMNS, u"Placemark", 4));
    Rows rows;
    std::vector<ColumnDesc> columns;
    ASSERT_EQ(S_OK, Query(u"SELECT * FROM Placemark", &rows, nullptr, &columns));
    std::vector<std::u16string> names;
    for (const ColumnDesc& c : columns)
        if (c.ordinal > 0) names.push_back(c.name);
    EXPECT_EQ((std::vector<std::u16string>{u"rowid", u"name"}), names);
    EXPECT_EQ(3u, rows.size());
}

TEST_F(DefaultNamespaceTest, UnknownNamesStayUnknown) {
    Open(kKml);
    Rows rows;
    EXPECT_EQ(DB_E_NOTABLE, Query(u"SELECT * FROM Polygon", &rows));
}

}  // namespace
