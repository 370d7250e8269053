// PropertiesTest.cpp - the provider's property maps through the property
// engine: every default, the setting and dependency rules, the data
// source's rules before and after initialization, property information.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "TestSupport.h"

namespace {

// Bit 0x400 separates the settable properties from the read-only ones: kRowRW is kRowR plus 0x400
// (0x240 + 0x400 = 0x640), kDbInit and kSession also contain it, and kDsInfo does not.
constexpr DBPROPFLAGS kDsInfo = 0x208, kDbInit = 0x610, kSession = 0x1600, kRowR = 0x240, kRowRW = 0x640;

// One expected property, used for two comparisons: ExpectValues reads the type and the value,
// ExpectInfos the type, flags and description. The id is checked by both.
struct CDefault {
    DBPROPID id;
    VARTYPE vt;
    // Holds the value of VT_I4, VT_I2 and VT_BOOL properties. For a true VT_BOOL that is
    // VARIANT_TRUE (-1), not 1.
    LONG lValue;
    LPCOLESTR pszValue;
    DBPROPFLAGS dwFlags;
    LPCOLESTR pszDesc;
};

// The row order is part of the expectation, because the comparisons go by index. The number of
// rows, 14, appears again in PropertyGroupGuidsSelectSetsAfterInitialize, so a new property
// changes both places.
const CDefault kDataSourceInfo[] = {
    {DBPROP_ACTIVESESSIONS, VT_I4, 0, nullptr, kDsInfo, u"Active Sessions"},
    {DBPROP_DATASOURCEREADONLY, VT_BOOL, VARIANT_TRUE, nullptr, kDsInfo, u"Read-Only Data Source"},
    {DBPROP_BYREFACCESSORS, VT_BOOL, VARIANT_FALSE, nullptr, kDsInfo, u"Pass By Ref Accessors"},
    {DBPROP_OUTPUTPARAMETERAVAILABILITY, VT_I4, 0, nullptr, kDsInfo, u"Output Parameter Availability"},
    {DBPROP_DSOTHREADMODEL, VT_I4, 1, nullptr, kDsInfo, u"Data Source Object Threading Model"},
    {DBPROP_SUPPORTEDTXNISOLEVELS, VT_I4, 0, nullptr, kDsInfo, u"Isolation Levels"},
    {DBPROP_IDENTIFIERCASE, VT_I4, 4, nullptr, kDsInfo, u"Identifier Case Sensitivity"},
    {DBPROP_PROVIDEROLEDBVER, VT_BSTR, 0, u"1.00", kDsInfo, u"OLE DB Version"},
    {DBPROP_PROVIDERVER, VT_BSTR, 0, u"1.03", kDsInfo, u"Provider Version"},
    {DBPROP_PROVIDERNAME, VT_BSTR, 0, u"Tarnwell.XML", kDsInfo, u"Provider Name"},
    {DBPROP_SQLSUPPORT, VT_I4, 0x200, nullptr, kDsInfo, u"SQL Support"},
    {DBPROP_USERNAME, VT_BSTR, 0, u"Guest", kDsInfo, u"User Name"},
    {DBPROP_DBMSNAME, VT_BSTR, 0, u"XML", kDsInfo, u"DBMS Name"},
    {DBPROP_DBMSVER, VT_BSTR, 0, u"01.03", kDsInfo, u"DBMS Version"},
};

// Ids 1000 to 1011 are written as numbers, so the test notices if a constant behind them changes.
// The defaults for string length, network timeout and network size are repeated in
// LengthsAndLimitsMustBeAtLeastOne; 256 << 20 is 268435456. The Prompt row is the one VT_I2 value
// in these tables and needs its own case in ExpectValues.
const CDefault kDbInitProps[] = {
    {DBPROP_AUTH_USERID, VT_BSTR, 0, u"Guest", kDbInit, u"User ID"},
    {DBPROP_AUTH_PASSWORD, VT_BSTR, 0, u"", kDbInit, u"Password"},
    {DBPROP_AUTH_PERSIST_SENSITIVE_AUTHINFO, VT_BOOL, VARIANT_FALSE, nullptr, kDbInit, u"Persist Security Info"},
    {DBPROP_INIT_DATASOURCE, VT_BSTR, 0, u"Local", kDbInit, u"Data Source"},
    {DBPROP_INIT_LOCATION, VT_BSTR, 0, u"C:\\Xml\\test.xml", kDbInit, u"Location"},
    {DBPROP_INIT_HWND, VT_I4, 0, nullptr, kDbInit, u"Window Handle"},
    {DBPROP_INIT_LCID, VT_I4, 0, nullptr, kDbInit, u"Locale Identifier"},
    {DBPROP_INIT_MODE, VT_I4, 1, nullptr, kDbInit, u"Mode"},
    {DBPROP_INIT_PROMPT, VT_I2, 4, nullptr, kDbInit, u"Prompt"},
    {DBPROP_INIT_PROVIDERSTRING, VT_BSTR, 0, u"", kDbInit, u"Extended Properties"},
    {DBPROP_INIT_TIMEOUT, VT_I4, 0, nullptr, kDbInit, u"Connect Timeout"},
    {DBPROP_INIT_OLEDBSERVICES, VT_I4, 4, nullptr, kDbInit, u"OLE DB Services"},
    {1000, VT_BSTR, 0, u"/", kDbInit, u"XML Root"},
    {1001, VT_I4, 120, nullptr, kDbInit, u"Max String Length"},
    {1002, VT_BOOL, VARIANT_TRUE, nullptr, kDbInit, u"Resolve Externals"},
    {1003, VT_BOOL, VARIANT_TRUE, nullptr, kDbInit, u"Validate on Parse"},
    {1004, VT_BOOL, VARIANT_FALSE, nullptr, kDbInit, u"Protect Missing Tables"},
    {1005, VT_BOOL, VARIANT_FALSE, nullptr, kDbInit, u"Use New Parser"},
    {1006, VT_BOOL, VARIANT_TRUE, nullptr, kDbInit, u"Network Externals"},
    {1007, VT_I4, 300, nullptr, kDbInit, u"Network Timeout"},
    {1008, VT_I4, 256 << 20, nullptr, kDbInit, u"Network Max Size"},
    {1009, VT_I4, 1, nullptr, kDbInit, u"Column Scan Rows"},
    {1010, VT_BOOL, VARIANT_FALSE, nullptr, kDbInit, u"Infer Types"},
    {1011, VT_I4, 0, nullptr, kDbInit, u"Streaming"},
};

const CDefault kSessionProps[] = {
    {DBPROP_SESS_AUTOCOMMITISOLEVELS, VT_I4, 0, nullptr, kSession, u"Autocommit Isolation Levels"},
};

// Three sources must agree with this one table: a new command, the rowset it executes, and the
// chained set in the data source's property information. The defaults for IRowsetLocate and
// bookmarks are also the starting point of the dependency tests.
const CDefault kRowsetProps[] = {
    {DBPROP_IAccessor, VT_BOOL, VARIANT_TRUE, nullptr, kRowR, u"IAccessor"},
    {DBPROP_IColumnsInfo, VT_BOOL, VARIANT_TRUE, nullptr, kRowR, u"IColumnsInfo"},
    {DBPROP_IConvertType, VT_BOOL, VARIANT_TRUE, nullptr, kRowR, u"IConvertType"},
    {DBPROP_IRowset, VT_BOOL, VARIANT_TRUE, nullptr, kRowR, u"IRowset"},
    {DBPROP_IRowsetIdentity, VT_BOOL, VARIANT_TRUE, nullptr, kRowR, u"IRowsetIdentity"},
    {DBPROP_IRowsetInfo, VT_BOOL, VARIANT_TRUE, nullptr, kRowR, u"IRowsetInfo"},
    {DBPROP_IRowsetLocate, VT_BOOL, VARIANT_TRUE, nullptr, kRowRW, u"IRowsetLocate"},
    {DBPROP_BOOKMARKTYPE, VT_I4, 0, nullptr, kRowRW, u"Bookmark Type"},
    {DBPROP_CANFETCHBACKWARDS, VT_BOOL, VARIANT_TRUE, nullptr, kRowRW, u"Fetch Backwards"},
    {DBPROP_CANHOLDROWS, VT_BOOL, VARIANT_TRUE, nullptr, kRowRW, u"Hold Rows"},
    {DBPROP_CANSCROLLBACKWARDS, VT_BOOL, VARIANT_TRUE, nullptr, kRowRW, u"Scroll Backwards"},
    {DBPROP_BOOKMARKS, VT_BOOL, VARIANT_TRUE, nullptr, kRowRW, u"Use Bookmarks"},
    {DBPROP_BOOKMARKSKIPPED, VT_BOOL, VARIANT_TRUE, nullptr, kRowRW, u"Skip Deleted Bookmarks"},
    {DBPROP_LITERALBOOKMARKS, VT_BOOL, VARIANT_TRUE, nullptr, kRowRW, u"Literal Bookmarks"},
    {DBPROP_ORDEREDBOOKMARKS, VT_BOOL, VARIANT_TRUE, nullptr, kRowRW, u"Bookmarks Ordered"},
    {DBPROP_SERVERCURSOR, VT_BOOL, VARIANT_FALSE, nullptr, kRowRW, u"Server Cursor"},
    {DBPROP_CLIENTCURSOR, VT_BOOL, VARIANT_TRUE, nullptr, kRowRW, u"Client Cursor"},
};

// Kept apart from kRowsetProps: nine rows are the same, the bookmark, IRowsetLocate and cursor
// rows are missing, and the two row limits at the end are added.
const CDefault kSchemaRowsetProps[] = {
    {DBPROP_IAccessor, VT_BOOL, VARIANT_TRUE, nullptr, kRowR, u"IAccessor"},
    {DBPROP_IColumnsInfo, VT_BOOL, VARIANT_TRUE, nullptr, kRowR, u"IColumnsInfo"},
    {DBPROP_IConvertType, VT_BOOL, VARIANT_TRUE, nullptr, kRowR, u"IConvertType"},
    {DBPROP_IRowset, VT_BOOL, VARIANT_TRUE, nullptr, kRowR, u"IRowset"},
    {DBPROP_IRowsetIdentity, VT_BOOL, VARIANT_TRUE, nullptr, kRowR, u"IRowsetIdentity"},
    {DBPROP_IRowsetInfo, VT_BOOL, VARIANT_TRUE, nullptr, kRowR, u"IRowsetInfo"},
    {DBPROP_CANFETCHBACKWARDS, VT_BOOL, VARIANT_TRUE, nullptr, kRowRW, u"Fetch Backwards"},
    {DBPROP_CANHOLDROWS, VT_BOOL, VARIANT_TRUE, nullptr, kRowRW, u"Hold Rows"},
    {DBPROP_CANSCROLLBACKWARDS, VT_BOOL, VARIANT_TRUE, nullptr, kRowRW, u"Scroll Backwards"},
    {DBPROP_MAXOPENROWS, VT_I4, 0, nullptr, kRowR, u"Maximum Open Rows"},
    {DBPROP_MAXROWS, VT_I4, 0, nullptr, kRowRW, u"Maximum Rows"},
};

template <size_t N>
std::vector<CDefault> Table(const CDefault (&a)[N]) {
    return std::vector<CDefault>(a, a + N);
}

// Compares a whole returned set with its table, in order.
void ExpectValues(const DBPROPSET& set, const std::vector<CDefault>& expected, const char* what) {
    // An ASSERT here leaves this helper and not the calling test, which goes on to free the sets.
    // The sizes must match first, since the loop indexes both sides.
    ASSERT_EQ(set.cProperties, expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i) {
        const DBPROP& p = set.rgProperties[i];
        const CDefault& e = expected[i];
        SCOPED_TRACE(::testing::Message() << what << " #" << i + 1 << " id 0x" << std::hex << e.id);
        EXPECT_EQ(p.dwPropertyID, e.id);
        EXPECT_EQ(p.dwStatus, DBPROPSTATUS_OK);
        // The type is checked before the switch, since it decides which member of the variant
        // holds the value; reading another would give meaningless numbers.
        ASSERT_EQ(p.vValue.vt, e.vt);
        switch (e.vt) {
        case VT_BSTR:
            EXPECT_TRUE(Str(p.vValue.bstrVal) == std::u16string(e.pszValue));
            break;
        case VT_BOOL:
            // boolVal is a 16-bit signed value, so VARIANT_TRUE widens to -1 and equals the
            // table's LONG.
            EXPECT_EQ(p.vValue.boolVal, e.lValue);
            break;
        // A VT_I2 fills 16 bits of the union, so reading lVal could pick up leftover bits.
        case VT_I2:
            EXPECT_EQ(p.vValue.iVal, e.lValue);
            break;
        default:
            EXPECT_EQ(p.vValue.lVal, e.lValue);
        }
    }
}

void ExpectInfos(const DBPROPINFOSET& set, const std::vector<CDefault>& expected, const char* what) {
    ASSERT_EQ(set.cPropertyInfos, expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i) {
        const DBPROPINFO& p = set.rgPropertyInfos[i];
        SCOPED_TRACE(::testing::Message() << what << " #" << i + 1);
        EXPECT_EQ(p.dwPropertyID, expected[i].id);
        EXPECT_EQ(p.vtType, expected[i].vt);
        EXPECT_EQ(p.dwFlags, expected[i].dwFlags);
        ASSERT_NE(p.pwszDescription, nullptr);
        EXPECT_TRUE(std::u16string(p.pwszDescription) == expected[i].pszDesc);
        EXPECT_EQ(p.vValues.vt, VT_EMPTY);
    }
}

class PropertiesTest : public CProviderTest {};

// ---------------------------------------------------------------- defaults
TEST_F(PropertiesTest, DataSourceReportsEveryDefaultInMapOrder) {
    MakeSource();
    // Zero id sets in the calls below ask for the whole of what is readable at the time; the
    // caller then frees the returned sets.
    ULONG cSets = 0;
    DBPROPSET* rgSets = nullptr;
    // Before Initialize only the initialization properties are readable.
    ASSERT_EQ(m_spSourceProps->GetProperties(0, nullptr, &cSets, &rgSets), S_OK);
    ASSERT_EQ(cSets, 1u);
    EXPECT_TRUE(IsEqualGUID(rgSets[0].guidPropertySet, DBPROPSET_DBINIT));
    ExpectValues(rgSets[0], Table(kDbInitProps), "DBINIT before Initialize");
    AtlFreePropertySets(cSets, rgSets);

    // Initialization puts DATASOURCEINFO in front of DBINIT, the order of the map, so the DBINIT
    // set moves from index 0 to 1.
    ASSERT_EQ(m_spInit->Initialize(), S_OK);
    ASSERT_EQ(m_spSourceProps->GetProperties(0, nullptr, &cSets, &rgSets), S_OK);
    ASSERT_EQ(cSets, 2u);
    EXPECT_TRUE(IsEqualGUID(rgSets[0].guidPropertySet, DBPROPSET_DATASOURCEINFO));
    EXPECT_TRUE(IsEqualGUID(rgSets[1].guidPropertySet, DBPROPSET_DBINIT));
    ExpectValues(rgSets[0], Table(kDataSourceInfo), "DATASOURCEINFO");
    ExpectValues(rgSets[1], Table(kDbInitProps), "DBINIT");
    AtlFreePropertySets(cSets, rgSets);
}

TEST_F(PropertiesTest, SessionCommandAndSchemaRowsetReportTheirDefaults) {
    MakeCommand();
    CComPtr<ISessionProperties> spSession;
    ASSERT_EQ(m_spSession->QueryInterface(IID_ISessionProperties, reinterpret_cast<void**>(&spSession)), S_OK);
    CComPtr<IDBSchemaRowset> spSchema;
    ASSERT_EQ(m_spSession->QueryInterface(IID_IDBSchemaRowset, reinterpret_cast<void**>(&spSchema)), S_OK);
    CComPtr<IRowsetInfo> spSchemaInfo;
    ASSERT_EQ(spSchema->GetRowset(nullptr, DBSCHEMA_TABLES, 0, nullptr, IID_IRowsetInfo, 0, nullptr,
                                  reinterpret_cast<IUnknown**>(&spSchemaInfo)),
              S_OK);
    CComPtr<IRowsetInfo> spRowsetInfo;
    // The command has had no property changed, so its rowset must report the same defaults as the
    // command.
    ASSERT_EQ(Execute(u"1", IID_IRowsetInfo, &spRowsetInfo.p), S_OK);

    // The four objects offer GetProperties through three different interfaces, so a case wraps its
    // call in a function and the loop below can treat them alike.
    struct CCase {
        const char* what;
        std::function<HRESULT(ULONG*, DBPROPSET**)> get;
        const GUID* pguid;
        std::vector<CDefault> expected;
    };
    std::vector<CCase> cases = {
        {"session", [&](ULONG* c, DBPROPSET** s) { return spSession->GetProperties(0, nullptr, c, s); },
         &DBPROPSET_SESSION, Table(kSessionProps)},
        {"command", [&](ULONG* c, DBPROPSET** s) { return CommandProps()->GetProperties(0, nullptr, c, s); },
         &DBPROPSET_ROWSET, Table(kRowsetProps)},
        {"rowset", [&](ULONG* c, DBPROPSET** s) { return spRowsetInfo->GetProperties(0, nullptr, c, s); },
         &DBPROPSET_ROWSET, Table(kRowsetProps)},
        {"schema rowset", [&](ULONG* c, DBPROPSET** s) { return spSchemaInfo->GetProperties(0, nullptr, c, s); },
         &DBPROPSET_ROWSET, Table(kSchemaRowsetProps)},
    };
    for (const CCase& c : cases) {
        ULONG cSets = 0;
        DBPROPSET* rgSets = nullptr;
        ASSERT_EQ(c.get(&cSets, &rgSets), S_OK) << c.what;
        ASSERT_EQ(cSets, 1u) << c.what;
        EXPECT_TRUE(IsEqualGUID(rgSets[0].guidPropertySet, *c.pguid)) << c.what;
        ExpectValues(rgSets[0], c.expected, c.what);
        AtlFreePropertySets(cSets, rgSets);
    }
}

TEST_F(PropertiesTest, PropertyInfoDescribesEverySetWithFlagsAndDescriptions) {
    MakeSource();
    ULONG cSets = 0;
    DBPROPINFOSET* rgSets = nullptr;
    // One buffer holds the descriptions of the whole answer, and the infos point into it. So it is
    // freed together with the sets, and the pointers are dead after that.
    OLECHAR* pDesc = nullptr;
    // Before Initialize: the initialization properties only.
    ASSERT_EQ(m_spSourceProps->GetPropertyInfo(0, nullptr, &cSets, &rgSets, &pDesc), S_OK);
    ASSERT_EQ(cSets, 1u);
    ExpectInfos(rgSets[0], Table(kDbInitProps), "DBINIT before Initialize");
    AtlFreePropertyInfoSets(cSets, rgSets, pDesc);

    ASSERT_EQ(m_spInit->Initialize(), S_OK);
    ASSERT_EQ(m_spSourceProps->GetPropertyInfo(0, nullptr, &cSets, &rgSets, &pDesc), S_OK);
    // Two more sets than GetProperties gives after Initialize: the session and rowset maps are
    // chained in for information, while GetProperties leaves them out.
    ASSERT_EQ(cSets, 4u);
    const GUID* order[] = {&DBPROPSET_DATASOURCEINFO, &DBPROPSET_DBINIT, &DBPROPSET_SESSION, &DBPROPSET_ROWSET};
    for (ULONG i = 0; i < 4; ++i) EXPECT_TRUE(IsEqualGUID(rgSets[i].guidPropertySet, *order[i])) << i;
    ExpectInfos(rgSets[0], Table(kDataSourceInfo), "DATASOURCEINFO");
    ExpectInfos(rgSets[1], Table(kDbInitProps), "DBINIT");
    ExpectInfos(rgSets[2], Table(kSessionProps), "SESSION (chained)");
    ExpectInfos(rgSets[3], Table(kRowsetProps), "ROWSET (chained)");
    // The descriptions are packed into the one buffer, one after another.
    const OLECHAR* pNext = pDesc;
    // Follows the buffer by length plus terminator: "Active Sessions" has 15 characters, so the
    // next description must start 16 further on. The step from one set to the next leaves no gap.
    for (ULONG i = 0; i < cSets; ++i)
        for (ULONG j = 0; j < rgSets[i].cPropertyInfos; ++j) {
            const OLECHAR* p = rgSets[i].rgPropertyInfos[j].pwszDescription;
            EXPECT_EQ(p, pNext);
            pNext = p + ::lstrlenW(p) + 1;
        }
    AtlFreePropertyInfoSets(cSets, rgSets, pDesc);

    // Without a description buffer the descriptions are left out.
    ASSERT_EQ(m_spSourceProps->GetPropertyInfo(0, nullptr, &cSets, &rgSets, nullptr), S_OK);
    EXPECT_EQ(rgSets[0].rgPropertyInfos[0].pwszDescription, nullptr);
    AtlFreePropertyInfoSets(cSets, rgSets, nullptr);
}

// ---------------------------------------------------------------- setting rules
struct CSetCase {
    const char* what;
    const GUID* pguid;
    DBPROPID id;
    CComVariant value;
    DBPROPOPTIONS options;
    DBPROPSTATUS status;
    HRESULT hr;
    CComVariant after;  // VT_EMPTY: not read back
};

// A refused write has to leave the stored value as it was, so the rows that name a value check it
// afterwards as well as the status. With one property per call a failure means that nothing was
// set, hence DB_E_ERRORSOCCURRED and not DB_S_ERRORSOCCURRED.
TEST_F(PropertiesTest, SettingRulesGiveStandardStatusesAndResults) {
    MakeCommand();
    // The rows share one command and run in order: CANHOLDROWS is set to false and reset by
    // VT_EMPTY, so the last row can show that a bad option leaves it true. A read-only property
    // accepts its present value or VT_EMPTY. For another value the option picks the status,
    // NOTSETTABLE if required and NOTSET if optional. VI4(-1) has the number of VARIANT_TRUE but
    // another type, so it counts as a different value.
    const CSetCase cases[] = {
        {"VT_I4 property with VT_I2", &DBPROPSET_ROWSET, DBPROP_BOOKMARKTYPE, VI2(1), 0, DBPROPSTATUS_BADVALUE,
         DB_E_ERRORSOCCURRED, VI4(0)},
        {"VT_I4 property stored", &DBPROPSET_ROWSET, DBPROP_BOOKMARKTYPE, VI4(2), 0, DBPROPSTATUS_OK, S_OK, VI4(2)},
        {"VT_BOOL neither 0 nor -1", &DBPROPSET_ROWSET, DBPROP_CANHOLDROWS, VBoolRaw(1), 0, DBPROPSTATUS_BADVALUE,
         DB_E_ERRORSOCCURRED, VBool(true)},
        {"writable set false", &DBPROPSET_ROWSET, DBPROP_CANHOLDROWS, VBool(false), 0, DBPROPSTATUS_OK, S_OK,
         VBool(false)},
        {"VT_EMPTY resets to the default", &DBPROPSET_ROWSET, DBPROP_CANHOLDROWS, CComVariant(), 0, DBPROPSTATUS_OK,
         S_OK, VBool(true)},
        {"read-only, equal value", &DBPROPSET_ROWSET, DBPROP_IRowset, VBool(true), 0, DBPROPSTATUS_OK, S_OK,
         VBool(true)},
        {"read-only, VT_EMPTY", &DBPROPSET_ROWSET, DBPROP_IRowset, CComVariant(), 0, DBPROPSTATUS_OK, S_OK,
         VBool(true)},
        {"read-only, other value, required", &DBPROPSET_ROWSET, DBPROP_IRowset, VBool(false),
         DBPROPOPTIONS_REQUIRED, DBPROPSTATUS_NOTSETTABLE, DB_E_ERRORSOCCURRED, VBool(true)},
        {"read-only, other value, optional", &DBPROPSET_ROWSET, DBPROP_IRowset, VBool(false),
         DBPROPOPTIONS_OPTIONAL, DBPROPSTATUS_NOTSET, DB_E_ERRORSOCCURRED, VBool(true)},
        {"read-only, other type", &DBPROPSET_ROWSET, DBPROP_IAccessor, VI4(-1), 0, DBPROPSTATUS_NOTSETTABLE,
         DB_E_ERRORSOCCURRED, VBool(true)},
        {"unknown id", &DBPROPSET_ROWSET, 0x4242, VBool(true), 0, DBPROPSTATUS_NOTSUPPORTED, DB_E_ERRORSOCCURRED,
         CComVariant()},
        {"set the map lacks", &DBPROPSET_DBINIT, DBPROP_INIT_LOCATION, VStr(u"x"), 0, DBPROPSTATUS_NOTSUPPORTED,
         DB_E_ERRORSOCCURRED, CComVariant()},
        {"bad option", &DBPROPSET_ROWSET, DBPROP_CANHOLDROWS, VBool(false), 7, DBPROPSTATUS_BADOPTION,
         DB_E_ERRORSOCCURRED, VBool(true)},
    };
    CComPtr<ICommandProperties> spProps = CommandProps();
    for (const CSetCase& c : cases) {
        CPropResult r = SetOneProp(spProps.p, *c.pguid, c.id, c.value, c.options);
        EXPECT_EQ(r.hr, c.hr) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
        // The rows with VT_EMPTY use an id or a set that the command lacks, so there is nothing to
        // read back.
        if (c.after.vt != VT_EMPTY) {
            CPropResult g = GetOneProp(spProps.p, *c.pguid, c.id);
            EXPECT_EQ(g.hr, S_OK) << c.what;
            ASSERT_EQ(g.value.vt, c.after.vt) << c.what;
            // Compares the low 16 bits because a VT_BOOL fills no more of the union. The VT_I4
            // values used, 0 and 2, fit in them.
            EXPECT_EQ(g.value.lVal & 0xFFFF, c.after.lVal & 0xFFFF) << c.what;
        }
    }
}

TEST_F(PropertiesTest, OneFailureAmongSuccessesGivesErrorsOccurredSuccess) {
    MakeCommand();
    // One accepted property beside two refused ones. The optional mark on the unknown id does not
    // soften its status, and neither refusal changes the status of the first.
    std::vector<DBPROP> props{MakeProp(DBPROP_CANHOLDROWS, VBool(false)), MakeProp(DBPROP_IRowset, VBool(false)),
                              MakeProp(0x4242, VBool(true), DBPROPOPTIONS_OPTIONAL)};
    EXPECT_EQ(SetProps(CommandProps().p, DBPROPSET_ROWSET, props), DB_S_ERRORSOCCURRED);
    EXPECT_EQ(props[0].dwStatus, DBPROPSTATUS_OK);
    EXPECT_EQ(props[1].dwStatus, DBPROPSTATUS_NOTSETTABLE);
    EXPECT_EQ(props[2].dwStatus, DBPROPSTATUS_NOTSUPPORTED);
    ClearProps(props);
}

TEST_F(PropertiesTest, GetPropertiesReportsUnknownIdsAndSets) {
    MakeCommand();
    CComPtr<ICommandProperties> spProps = CommandProps();
    DBPROPID ids[] = {DBPROP_IRowset, 0x4242};
    DBPROPIDSET idsets[2];
    idsets[0] = {ids, 2, DBPROPSET_ROWSET};
    idsets[1] = {nullptr, 0, DBPROPSET_SESSION};  // a whole set the command has not
    ULONG cSets = 0;
    DBPROPSET* rgSets = nullptr;
    // One id that can be read is enough for DB_S_ERRORSOCCURRED. The unknown id and the unknown
    // set keep their places in the answer, so index i of the result still belongs to index i of
    // the request.
    ASSERT_EQ(spProps->GetProperties(2, idsets, &cSets, &rgSets), DB_S_ERRORSOCCURRED);
    ASSERT_EQ(cSets, 2u);
    ASSERT_EQ(rgSets[0].cProperties, 2u);
    EXPECT_EQ(rgSets[0].rgProperties[0].dwStatus, DBPROPSTATUS_OK);
    EXPECT_EQ(rgSets[0].rgProperties[1].dwPropertyID, 0x4242u);
    EXPECT_EQ(rgSets[0].rgProperties[1].dwStatus, DBPROPSTATUS_NOTSUPPORTED);
    EXPECT_EQ(rgSets[0].rgProperties[1].vValue.vt, VT_EMPTY);
    EXPECT_EQ(rgSets[1].cProperties, 0u);
    AtlFreePropertySets(cSets, rgSets);

    DBPROPID only[] = {0x4242};
    idsets[0] = {only, 1, DBPROPSET_ROWSET};
    ASSERT_EQ(spProps->GetProperties(1, idsets, &cSets, &rgSets), DB_E_ERRORSOCCURRED);
    // Sets come back even with DB_E_ERRORSOCCURRED, since they carry the statuses, so they are
    // freed here too.
    AtlFreePropertySets(cSets, rgSets);
    // Bad arguments.
    EXPECT_EQ(spProps->GetProperties(1, nullptr, &cSets, &rgSets), E_INVALIDARG);
    // A count of 1 with no id array is refused, whereas a count of 0 with no array, as used above,
    // asks for the whole set.
    idsets[0] = {nullptr, 1, DBPROPSET_ROWSET};
    EXPECT_EQ(spProps->GetProperties(1, idsets, &cSets, &rgSets), E_INVALIDARG);
    EXPECT_EQ(spProps->GetProperties(0, nullptr, nullptr, &rgSets), E_INVALIDARG);
}

// Max String Length, Network Timeout and Network Max Size take a VT_I4 of
// at least 1.
TEST_F(PropertiesTest, LengthsAndLimitsMustBeAtLeastOne) {
    // The source stays uninitialized, because DBINIT properties cannot be set once Initialize has
    // run.
    MakeSource();
    for (auto [id, lDefault] : {std::pair<DBPROPID, LONG>{DBPROP_MAXSTRINGLENGTH, 120},
                                {DBPROP_NETWORKTIMEOUT, 300},
                                {DBPROP_NETWORKMAXSIZE, 256 << 20}}) {
        SCOPED_TRACE(id);
        // The rows build on each other: the VT_I2 is refused and the default stays, 200 is stored,
        // 0 and -5 are refused and leave 200, and 1 is accepted as the lowest value.
        struct {
            CComVariant value;
            DBPROPSTATUS status;
            LONG after;
        } cases[] = {
            {VI2(200), DBPROPSTATUS_BADVALUE, lDefault}, {VI4(200), DBPROPSTATUS_OK, 200},
            {VI4(0), DBPROPSTATUS_BADVALUE, 200},        {VI4(-5), DBPROPSTATUS_BADVALUE, 200},
            {VI4(1), DBPROPSTATUS_OK, 1},
        };
        for (const auto& c : cases) {
            CPropResult r = SetOneProp(m_spSourceProps.p, DBPROPSET_DBINIT, id, c.value);
            EXPECT_EQ(r.status, c.status);
            CPropResult g = GetOneProp(m_spSourceProps.p, DBPROPSET_DBINIT, id);
            EXPECT_EQ(g.value.lVal, c.after);
        }
    }
}

// Column Scan Rows takes a VT_I4 of at least 0 (0: every element).
TEST_F(PropertiesTest, ColumnScanRowsTakesZeroOrMore) {
    MakeSource();
    // The start value is the default 1. A VT_I2 leaves it at 1, 0 is stored, -1 is refused and
    // leaves 0, then 50 and 1 are stored. Having 0 and -1 side by side pins the lower limit.
    struct {
        CComVariant value;
        DBPROPSTATUS status;
        LONG after;
    } cases[] = {
        {VI2(5), DBPROPSTATUS_BADVALUE, 1}, {VI4(0), DBPROPSTATUS_OK, 0},      {VI4(-1), DBPROPSTATUS_BADVALUE, 0},
        {VI4(50), DBPROPSTATUS_OK, 50},     {VI4(1), DBPROPSTATUS_OK, 1},
    };
    for (const auto& c : cases) {
        CPropResult r = SetOneProp(m_spSourceProps.p, DBPROPSET_DBINIT, DBPROP_COLUMNSCANROWS, c.value);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(GetOneProp(m_spSourceProps.p, DBPROPSET_DBINIT, DBPROP_COLUMNSCANROWS).value.lVal, c.after);
    }
}

TEST_F(PropertiesTest, SessionIsolationLevelsTakeAnyValue) {
    MakeCommand();
    CComPtr<ISessionProperties> spSession;
    ASSERT_EQ(m_spSession->QueryInterface(IID_ISessionProperties, reinterpret_cast<void**>(&spSession)), S_OK);
    // No range is checked: a negative number and the largest LONG are stored and read back
    // unchanged.
    for (LONG l : {0x1000, -1, 0x7FFFFFFF}) {
        EXPECT_EQ(SetOneProp(spSession.p, DBPROPSET_SESSION, DBPROP_SESS_AUTOCOMMITISOLEVELS, VI4(l)).hr, S_OK);
        EXPECT_EQ(GetOneProp(spSession.p, DBPROPSET_SESSION, DBPROP_SESS_AUTOCOMMITISOLEVELS).value.lVal, l);
    }
}

// ---------------------------------------------------------------- dependency rules
TEST_F(PropertiesTest, BookmarksCannotBeTurnedOffWhileIRowsetLocateIsOn) {
    MakeCommand();
    CComPtr<ICommandProperties> spProps = CommandProps();
    // A conflict is reported the same way for both options, unlike a read-only property, where
    // optional turns NOTSETTABLE into NOTSET.
    for (DBPROPOPTIONS options : {DBPROPOPTIONS_REQUIRED, DBPROPOPTIONS_OPTIONAL}) {
        CPropResult r = SetOneProp(spProps.p, DBPROPSET_ROWSET, DBPROP_BOOKMARKS, VBool(false), options);
        EXPECT_EQ(r.status, DBPROPSTATUS_CONFLICTING);
        EXPECT_EQ(r.hr, DB_E_ERRORSOCCURRED);
        EXPECT_EQ(GetOneProp(spProps.p, DBPROPSET_ROWSET, DBPROP_BOOKMARKS).value.boolVal, VARIANT_TRUE);
    }
}

// The steps form one chain on one command, so a step starts from the state the last one left, and
// moving or removing one changes what the later checks mean.
TEST_F(PropertiesTest, BookmarkPropertiesFollowTheRowsetLocateAndBookmarkKinds) {
    MakeCommand();
    CComPtr<ICommandProperties> spProps = CommandProps();
    auto get = [&](DBPROPID id) { return GetOneProp(spProps.p, DBPROPSET_ROWSET, id).value.boolVal; };
    auto set = [&](DBPROPID id, bool b) { return SetOneProp(spProps.p, DBPROPSET_ROWSET, id, VBool(b)).hr; };

    // IRowsetLocate off takes bookmarks and scrolling back with it.
    ASSERT_EQ(set(DBPROP_IRowsetLocate, false), S_OK);
    EXPECT_EQ(get(DBPROP_BOOKMARKS), VARIANT_FALSE);
    EXPECT_EQ(get(DBPROP_CANSCROLLBACKWARDS), VARIANT_FALSE);
    EXPECT_EQ(get(DBPROP_CANFETCHBACKWARDS), VARIANT_TRUE);
    // Ordered bookmarks bring bookmarks back, not IRowsetLocate.
    ASSERT_EQ(set(DBPROP_ORDEREDBOOKMARKS, true), S_OK);
    // The link works in one direction: IRowsetLocate needs bookmarks and switches them on, while
    // bookmarks can be on without it.
    EXPECT_EQ(get(DBPROP_BOOKMARKS), VARIANT_TRUE);
    EXPECT_EQ(get(DBPROP_IRowsetLocate), VARIANT_FALSE);
    // Now bookmarks may go.
    ASSERT_EQ(set(DBPROP_BOOKMARKS, false), S_OK);
    // IRowsetLocate on brings both back.
    ASSERT_EQ(set(DBPROP_IRowsetLocate, true), S_OK);
    // Bookmarks had been set to false just before, and scrolling back had been off since the first
    // step, so both values come from this one setting.
    EXPECT_EQ(get(DBPROP_BOOKMARKS), VARIANT_TRUE);
    EXPECT_EQ(get(DBPROP_CANSCROLLBACKWARDS), VARIANT_TRUE);
    // Literal bookmarks off turns bookmarks and IRowsetLocate off, not scrolling.
    ASSERT_EQ(set(DBPROP_LITERALBOOKMARKS, false), S_OK);
    EXPECT_EQ(get(DBPROP_BOOKMARKS), VARIANT_FALSE);
    EXPECT_EQ(get(DBPROP_IRowsetLocate), VARIANT_FALSE);
    // Compare the first step: switching IRowsetLocate off directly also turned scrolling back off,
    // but reaching it through literal bookmarks leaves scrolling alone.
    EXPECT_EQ(get(DBPROP_CANSCROLLBACKWARDS), VARIANT_TRUE);
}

TEST_F(PropertiesTest, InterfaceRequestsAtExecuteSetRowsetProperties) {
    MakeCommand();
    CComPtr<ICommandProperties> spProps = CommandProps();
    // This also turns the command's bookmarks off, by the rule tested above, so the later
    // difference between command and rowset can be seen.
    ASSERT_EQ(SetOneProp(spProps.p, DBPROPSET_ROWSET, DBPROP_IRowsetLocate, VBool(false)).hr, S_OK);

    // Asking for IRowsetLocate switches bookmarks on in the rowset only.
    CComPtr<IRowsetLocate> spLocate;
    // The requested interface acts like a property setting on the rowset's own copy. The command
    // keeps its settings, which the last of the checks below shows.
    ASSERT_EQ(Execute(u"2", IID_IRowsetLocate, &spLocate.p), S_OK);
    CComPtr<IRowsetInfo> spInfo;
    ASSERT_EQ(spLocate->QueryInterface(IID_IRowsetInfo, reinterpret_cast<void**>(&spInfo)), S_OK);
    EXPECT_EQ(GetOneProp(spInfo.p, DBPROPSET_ROWSET, DBPROP_BOOKMARKS).value.boolVal, VARIANT_TRUE);
    EXPECT_EQ(GetOneProp(spInfo.p, DBPROPSET_ROWSET, DBPROP_CANSCROLLBACKWARDS).value.boolVal, VARIANT_TRUE);
    EXPECT_EQ(GetOneProp(spProps.p, DBPROPSET_ROWSET, DBPROP_BOOKMARKS).value.boolVal, VARIANT_FALSE);
    spInfo.Release();
    spLocate.Release();

    // Interfaces whose properties the map lacks end the execution.
    for (const IID* piid : {&IID_IRowsetScroll, &IID_IRowsetChange, &IID_IRowsetUpdate, &IID_IConnectionPointContainer}) {
        IUnknown* p = reinterpret_cast<IUnknown*>(1);
        EXPECT_EQ(m_spCommand->Execute(nullptr, *piid, nullptr, nullptr, &p), DB_E_ERRORSOCCURRED);
        EXPECT_EQ(p, nullptr);
    }
}

// ---------------------------------------------------------------- data source rules
TEST_F(PropertiesTest, DataSourceReadsAndSetsOnlyInitPropertiesBeforeInitialize) {
    MakeSource();
    // Before Initialize this set counts as absent, so a property that does exist reads as
    // NOTSUPPORTED.
    CPropResult r = GetOneProp(m_spSourceProps.p, DBPROPSET_DATASOURCEINFO, DBPROP_PROVIDERVER);
    EXPECT_EQ(r.hr, DB_E_ERRORSOCCURRED);
    EXPECT_EQ(r.status, DBPROPSTATUS_NOTSUPPORTED);
    r = GetOneProp(m_spSourceProps.p, DBPROPSET_DBINIT, DBPROP_INIT_LOCATION);
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_TRUE(Str(r.value.bstrVal) == u"C:\\Xml\\test.xml");
    // The value equals the current one, which a read-only property accepts after Initialize, so
    // the refusal comes from the state and not from the value.
    EXPECT_EQ(SetOneProp(m_spSourceProps.p, DBPROPSET_DATASOURCEINFO, DBPROP_PROVIDERVER, VStr(u"1.03")).status,
              DBPROPSTATUS_NOTSUPPORTED);
    EXPECT_EQ(SetOneProp(m_spSourceProps.p, DBPROPSET_DBINIT, DBPROP_INIT_LOCATION, VStr(u"a.xml")).hr, S_OK);
    // The chained sets are never the data source's own.
    EXPECT_EQ(SetOneProp(m_spSourceProps.p, DBPROPSET_ROWSET, DBPROP_BOOKMARKS, VBool(true)).status,
              DBPROPSTATUS_NOTSUPPORTED);
    EXPECT_EQ(GetOneProp(m_spSourceProps.p, DBPROPSET_SESSION, DBPROP_SESS_AUTOCOMMITISOLEVELS).status,
              DBPROPSTATUS_NOTSUPPORTED);
}

TEST_F(PropertiesTest, InitPropertiesAreFrozenWhileInitialized) {
    MakeSource();
    ASSERT_EQ(m_spInit->Initialize(), S_OK);
    EXPECT_EQ(m_spInit->Initialize(), DB_E_ALREADYINITIALIZED);
    CPropResult r = GetOneProp(m_spSourceProps.p, DBPROPSET_DATASOURCEINFO, DBPROP_PROVIDERVER);
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_TRUE(Str(r.value.bstrVal) == u"1.03");

    r = SetOneProp(m_spSourceProps.p, DBPROPSET_DBINIT, DBPROP_INIT_LOCATION, VStr(u"a.xml"));
    EXPECT_EQ(r.hr, DB_E_ERRORSOCCURRED);
    EXPECT_EQ(r.status, DBPROPSTATUS_NOTSETTABLE);
    // Even ids the set lacks are not settable then.
    EXPECT_EQ(SetOneProp(m_spSourceProps.p, DBPROPSET_DBINIT, 0x4242, VI4(1)).status, DBPROPSTATUS_NOTSETTABLE);

    // A DBINIT property next to an accepted read-only one.
    DBPROPSET sets[2];
    std::vector<DBPROP> init{MakeProp(DBPROP_INIT_LOCATION, VStr(u"a.xml"))};
    std::vector<DBPROP> info{MakeProp(DBPROP_PROVIDERVER, VStr(u"1.03"))};
    // The sets point into the two vectors, so the statuses are written there and must be read
    // before ClearProps.
    sets[0] = {init.data(), 1, DBPROPSET_DBINIT};
    sets[1] = {info.data(), 1, DBPROPSET_DATASOURCEINFO};
    EXPECT_EQ(m_spSourceProps->SetProperties(2, sets), DB_S_ERRORSOCCURRED);
    EXPECT_EQ(init[0].dwStatus, DBPROPSTATUS_NOTSETTABLE);
    EXPECT_EQ(info[0].dwStatus, DBPROPSTATUS_OK);
    ClearProps(init);
    ClearProps(info);

    ASSERT_EQ(m_spInit->Uninitialize(), S_OK);
    EXPECT_EQ(SetOneProp(m_spSourceProps.p, DBPROPSET_DBINIT, DBPROP_INIT_LOCATION, VStr(u"a.xml")).hr, S_OK);
}

TEST_F(PropertiesTest, UninitializeIsRefusedWhileSessionsAreOpen) {
    MakeCommand();
    EXPECT_EQ(m_spInit->Uninitialize(), DB_E_OBJECTOPEN);
    // Both pointers are let go first, because the source counts as open while a session made from
    // it is alive.
    m_spCommand.Release();
    m_spSession.Release();
    EXPECT_EQ(m_spInit->Uninitialize(), S_OK);
    EXPECT_EQ(m_spInit->Uninitialize(), S_OK);
}

TEST_F(PropertiesTest, PropertyGroupGuidsSelectSetsAfterInitialize) {
    MakeSource();
    // Asks for the information on one GUID and returns the result code, with the number of sets,
    // the sum of their infos and the set GUIDs as outputs. These are filled on failure too, as the
    // failing cases still check them.
    auto count = [&](REFGUID guid, ULONG* pcSets, ULONG* pcInfos, std::vector<GUID>* pGuids) {
        DBPROPIDSET idset = {nullptr, 0, guid};
        ULONG cSets = 0;
        DBPROPINFOSET* rgSets = nullptr;
        OLECHAR* pDesc = nullptr;
        HRESULT hr = m_spSourceProps->GetPropertyInfo(1, &idset, &cSets, &rgSets, &pDesc);
        *pcSets = cSets;
        *pcInfos = 0;
        // The vector is reused across calls, so old GUIDs have to go before the new ones are
        // added.
        pGuids->clear();
        for (ULONG i = 0; i < cSets; ++i) {
            *pcInfos += rgSets[i].cPropertyInfos;
            pGuids->push_back(rgSets[i].guidPropertySet);
        }
        // The sets are freed before returning, whatever the result, which is why the GUIDs are
        // copied out first.
        AtlFreePropertyInfoSets(cSets, rgSets, pDesc);
        return hr;
    };
    ULONG cSets, cInfos;
    std::vector<GUID> guids;
    // Before Initialize the group GUIDs reach the initialization set only.
    EXPECT_EQ(count(DBPROPSET_DBINITALL, &cSets, &cInfos, &guids), S_OK);
    EXPECT_EQ(cInfos, 24u);
    EXPECT_EQ(count(DBPROPSET_ROWSETALL, &cSets, &cInfos, &guids), DB_E_ERRORSOCCURRED);
    EXPECT_EQ(cInfos, 0u);
    EXPECT_EQ(count(DBPROPSET_DATASOURCEINFO, &cSets, &cInfos, &guids), DB_E_ERRORSOCCURRED);

    ASSERT_EQ(m_spInit->Initialize(), S_OK);
    // The counts are the row counts of the tables above: 14, 24, 1 and 17. A group GUID is
    // replaced in the answer by the GUID of the set it selects. DBPROPSET_DATASOURCEALL selects
    // nothing, so the answer holds one empty set under the GUID that was asked for.
    struct {
        const GUID* pguid;
        HRESULT hr;
        ULONG cInfos;
        const GUID* pguidSet;
    } cases[] = {
        {&DBPROPSET_DATASOURCEINFOALL, S_OK, 14, &DBPROPSET_DATASOURCEINFO},
        {&DBPROPSET_DBINITALL, S_OK, 24, &DBPROPSET_DBINIT},
        {&DBPROPSET_SESSIONALL, S_OK, 1, &DBPROPSET_SESSION},
        {&DBPROPSET_ROWSETALL, S_OK, 17, &DBPROPSET_ROWSET},
        {&DBPROPSET_DATASOURCEALL, DB_E_ERRORSOCCURRED, 0, &DBPROPSET_DATASOURCEALL},
        {&DBPROPSET_ROWSET, S_OK, 17, &DBPROPSET_ROWSET},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(count(*c.pguid, &cSets, &cInfos, &guids), c.hr);
        EXPECT_EQ(cInfos, c.cInfos);
        ASSERT_EQ(guids.size(), 1u);
        EXPECT_TRUE(IsEqualGUID(guids[0], *c.pguidSet));
    }
}

// A map with a description the string table lacks.
class CUnknownDescription {
public:
    // The first entry names description 9999, which has no text; the second takes the normal
    // description of its property for contrast. Both default to 0. The GetPropValue test further
    // down uses the same map.
    BEGIN_PROPSET_MAP(CUnknownDescription)
    BEGIN_PROPERTY_SET(DBPROPSET_ROWSET)
    PROPERTY_INFO_ENTRY_DESC(DBPROP_MAXROWS, 9999, VT_I4, kRowRW, 0, DBPROPOPTIONS_REQUIRED)
    PROPERTY_INFO_ENTRY_EX(MAXOPENROWS, VT_I4, kRowR, 0, DBPROPOPTIONS_REQUIRED)
    END_PROPERTY_SET(DBPROPSET_ROWSET)
    END_PROPSET_MAP()
};

TEST(PropertyInfo, MissingDescriptionReadsUnknownAndUnsupportedIdsAreFlagged) {
    CUtlProps<CUnknownDescription> props;
    ASSERT_EQ(props.FInit(), S_OK);
    DBPROPID ids[] = {DBPROP_MAXROWS, DBPROP_MAXOPENROWS, 0x4242};
    DBPROPIDSET idset = {ids, 3, DBPROPSET_ROWSET};
    ULONG cSets = 0;
    DBPROPINFOSET* rgSets = nullptr;
    OLECHAR* pDesc = nullptr;
    // Two of the three ids are known, so the call is a partial success. A missing text alone is
    // not an error; it gives "UNKNOWN".
    ASSERT_EQ(props.GetPropertyInfoImpl(1, &idset, &cSets, &rgSets, &pDesc), DB_S_ERRORSOCCURRED);
    ASSERT_EQ(cSets, 1u);
    ASSERT_EQ(rgSets[0].cPropertyInfos, 3u);
    EXPECT_TRUE(std::u16string(rgSets[0].rgPropertyInfos[0].pwszDescription) == u"UNKNOWN");
    EXPECT_TRUE(std::u16string(rgSets[0].rgPropertyInfos[1].pwszDescription) == u"Maximum Open Rows");
    // An unknown id keeps its place and is marked by its flags, with an empty type and no
    // description, so a caller must test the flags before using the text.
    EXPECT_EQ(rgSets[0].rgPropertyInfos[2].dwFlags, DBPROPFLAGS_NOTSUPPORTED);
    EXPECT_EQ(rgSets[0].rgPropertyInfos[2].pwszDescription, nullptr);
    EXPECT_EQ(rgSets[0].rgPropertyInfos[2].vtType, VT_EMPTY);
    AtlFreePropertyInfoSets(cSets, rgSets, pDesc);
}

// A default of any integer width or an enumerator is an integer, a literal 0
// included, where LONG is as wide as int or wider; a string stays a string.
TEST(PropertyInfo, IntegerDefaultsOfEveryWidthAreIntegers) {
    const ATLPROPINFO infos[] = {
        ATLPROPINFO(DBPROP_MAXROWS, 0, VT_I4, kRowRW, 0),
        ATLPROPINFO(DBPROP_MAXROWS, 0, VT_I4, kRowRW, 0L),
        ATLPROPINFO(DBPROP_MAXROWS, 0, VT_I4, kRowRW, 7L),
        ATLPROPINFO(DBPROP_MAXROWS, 0, VT_I4, kRowRW, 7u),
        ATLPROPINFO(DBPROP_BOOKMARKS, 0, VT_BOOL, kRowRW, VARIANT_TRUE),
        ATLPROPINFO(DBPROP_BOOKMARKS, 0, VT_BOOL, kRowRW, false),
        ATLPROPINFO(DBPROP_MAXROWS, 0, VT_I4, kRowRW, DBPROPOPTIONS_OPTIONAL),
    };
    // Same order as infos. VARIANT_TRUE has to arrive as -1, so the sign must survive the widening
    // to LONG.
    const LONG expected[] = {0, 0, 7, 7, VARIANT_TRUE, 0, DBPROPOPTIONS_OPTIONAL};
    for (size_t i = 0; i < sizeof infos / sizeof infos[0]; ++i) {
        EXPECT_EQ(infos[i].lDefault, expected[i]) << "entry " << i;
        // A null szDefault is what tells an integer default from a string, as an lDefault of 0
        // occurs with both.
        EXPECT_EQ(infos[i].szDefault, nullptr) << "entry " << i;
    }
    ATLPROPINFO text(DBPROP_INIT_PROVIDERSTRING, 0, VT_BSTR, kRowRW, OLESTR("x"));
    EXPECT_EQ(text.lDefault, 0);
    ASSERT_NE(text.szDefault, nullptr);
    EXPECT_EQ(text.szDefault[0], OLECHR('x'));
}

TEST(PropertyValue, GetPropValueReadsCurrentValueOrFails) {
    CUtlProps<CUnknownDescription> props;
    CComVariant v;
    EXPECT_EQ(props.GetPropValue(&DBPROPSET_ROWSET, DBPROP_MAXROWS, &v), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    // The set and the id must both match an entry: here the set is right and the id is missing, on
    // the next line the id is known but under another set.
    EXPECT_EQ(props.GetPropValue(&DBPROPSET_ROWSET, DBPROP_BOOKMARKS, &v), E_FAIL);
    EXPECT_EQ(props.GetPropValue(&DBPROPSET_DBINIT, DBPROP_MAXROWS, &v), E_FAIL);
    CComVariant five = VI4(5);
    EXPECT_EQ(props.SetPropValue(&DBPROPSET_ROWSET, DBPROP_MAXROWS, &five), S_OK);
    EXPECT_EQ(props.GetPropValue(&DBPROPSET_ROWSET, DBPROP_MAXROWS, &v), S_OK);
    EXPECT_EQ(v.lVal, 5);
}

}  // namespace
