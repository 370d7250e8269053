// RefusalsTest.cpp - the dialect's decimal numbers and not-equal operators
// over a real document, and what a refused statement tells the consumer:
// its HRESULT, and an error record for ICommand naming the offending token,
// table or column.
#include "ProviderHarness.h"

namespace {

// Extract of /usr/share/josm/data/boundaries.osm from the Debian package
// josm 0.0.svn18646+dfsg-1 (OpenStreetMap), GPL-2+: the first four nodes
// and two ways, shortened to a few children each.
const char kBoundaries[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<osm version=\"0.6\" upload=\"never\" generator=\"JOSM\">\n"
    "  <node id=\"-8\" lat=\"-4.80838\" lon=\"14.83101\"/>\n"
    "  <node id=\"-10\" lat=\"-4.77818\" lon=\"13.50305\"/>\n"
    "  <node id=\"-12\" lat=\"-4.72601\" lon=\"13.70417\"/>\n"
    "  <node id=\"-14\" lat=\"-4.89897\" lon=\"13.41764\"/>\n"
    "  <way id=\"-28848\">\n"
    "    <nd ref=\"-11546\"/>\n"
    "    <tag k=\"ISO3166-1:alpha2\" v=\"TT\"/>\n"
    "    <tag k=\"driving_side\" v=\"left\"/>\n"
    "  </way>\n"
    "  <way id=\"-28850\">\n"
    "    <nd ref=\"-22462\"/>\n"
    "    <tag k=\"ISO3166-1:alpha2\" v=\"AI\"/>\n"
    "  </way>\n"
    "</osm>\n";

class RefusalsTest : public ProviderTest {
protected:
    void SetUp() override { Open(kBoundaries); }

    // The first column of every row of the statement's rowset (after the
    // bookmark, which ReadAll leaves out).
    std::vector<std::u16string> FirstColumn(const char16_t* pszText) {
        CComPtr<ICommandText> spCommand = NewCommand(pszText);
        CComPtr<IUnknown> spRowset;
        HRESULT hr = Execute(spCommand, IID_IRowset, &spRowset);
        EXPECT_EQ(S_OK, hr);
        std::vector<std::u16string> values;
        if (FAILED(hr)) return values;
        for (const std::vector<std::u16string>& row : ReadAll(spRowset)) values.push_back(row.at(0));
        return values;
    }

    // The description of the thread's error record, taken; "<none>" without one.
    static std::string TakeDescription() {
        CComPtr<IErrorInfo> spInfo;
        if (::GetErrorInfo(0, &spInfo) != S_OK || !spInfo) return "<none>";
        CComBSTR bstr;
        spInfo->GetDescription(&bstr);
        std::string s;
        for (const OLECHAR* p = bstr.m_str; p && *p; ++p) s.push_back(*p < 128 ? static_cast<char>(*p) : '?');
        return s;
    }
};

TEST_F(RefusalsTest, DecimalNumbersAndNotEqual) {
    struct Case {
        const char16_t* pszText;
        std::vector<std::u16string> ids;
    } cases[] = {
        {u"SELECT id FROM node WHERE lon < 13.6", {u"-10", u"-14"}},
        {u"SELECT id FROM node WHERE lat > -4.8 AND lon >= 13.5", {u"-10", u"-12"}},
        {u"SELECT id FROM node WHERE lon - 13 < .5", {u"-14"}},
        {u"SELECT id FROM node WHERE lon > 14.", {u"-8"}},
        {u"SELECT id FROM node WHERE id <> -8 AND id != -12", {u"-10", u"-14"}},
        {u"SELECT v FROM tag WHERE k <> 'driving_side'", {u"TT", u"AI"}},
        {u"SELECT v FROM tag WHERE k != 'driving_side'", {u"TT", u"AI"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszText, c.pszText + std::char_traits<char16_t>::length(c.pszText)));
        EXPECT_EQ(c.ids, FirstColumn(c.pszText));
    }
}

TEST_F(RefusalsTest, RefusalsLeaveARecordForICommand) {
    CComPtr<ICommandText> spCommand = NewCommand(u"SELECT id FROM node");
    CComPtr<ISupportErrorInfo> spSupport;
    ASSERT_EQ(S_OK, spCommand->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&spSupport)));
    EXPECT_EQ(S_OK, spSupport->InterfaceSupportsErrorInfo(IID_ICommand));
    EXPECT_EQ(S_FALSE, spSupport->InterfaceSupportsErrorInfo(IID_ICommandText));

    struct Case {
        const char16_t* pszText;
        HRESULT hr;
        const char* description;
    } cases[] = {
        {u"SELECT id FORM node", DB_E_ERRORSINCOMMAND,
         "The statement does not parse: syntax error at the end of the statement (offset 19); expected \",\" or FROM."},
        {u"SELECT id FROM node WHERE lat < 1.2.3", DB_E_ERRORSINCOMMAND,
         "The statement does not parse: syntax error near \".3\" at offset 35; expected the end of the statement."},
        {u"SELECT id FROM node WHERE k = 'x", DB_E_ERRORSINCOMMAND,
         "The statement does not parse: quoted token without its closing character near \"'x\" at offset 30."},
        {u"SELECT id FROM nodes", DB_E_NOTABLE,
         "The document has no table \"nodes\": no element of that name holds rows; "
         "the closest table names: \"node\", \"nd\", \"osm\"."},
        // a difference of case alone comes first
        {u"SELECT id FROM TAG", DB_E_NOTABLE,
         "The document has no table \"TAG\": no element of that name holds rows; "
         "the closest table names: \"tag\", \"way\", \"osm\"."},
        {u"SELECT id FROM node WHERE latt > 1", DB_E_ERRORSINCOMMAND,
         "The condition names the column \"latt\", which no table of the FROM list has; "
         "the columns of \"node\": rowid, id, lat, lon."},
        {u"SELECT id FROM node WHERE node.lan > 1", DB_E_ERRORSINCOMMAND,
         "The condition names the column \"lan\" of the table \"node\", which has no such column; "
         "its columns: rowid, id, lat, lon."},
        {u"SELECT k FROM tag WHERE v = 'TT' AND nd.ref = 1", DB_E_ERRORSINCOMMAND,
         "The condition names the column \"ref\" of \"nd\", which names no table of the FROM list; "
         "the columns of \"tag\": rowid, k, v."},
        {u"SELECT id FROM node, node", DB_E_ERRORSINCOMMAND,
         "The FROM list names the table node twice; a table may appear in it only once."},
        // a failure of no record of its own shows none, not the one before
        {u"UPDATE node SET id = 1", DB_E_UNSUPPORTEDCONVERSION, "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        ::SetErrorInfo(0, nullptr);
        // Each execution follows a refusal with a record.
        CComPtr<ICommandText> spBefore = NewCommand(u"SELECT id FROM nowhere");
        CComPtr<IUnknown> spNone;
        EXPECT_EQ(DB_E_NOTABLE, Execute(spBefore, IID_IRowset, &spNone));
        ASSERT_EQ(S_OK, spCommand->SetCommandText(DBGUID_DEFAULT, c.pszText));
        CComPtr<IUnknown> spRowset;
        EXPECT_EQ(c.hr, Execute(spCommand, IID_IRowset, &spRowset));
        EXPECT_EQ(c.description, TakeDescription());
    }
}

}  // namespace
