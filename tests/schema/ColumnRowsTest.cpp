// ColumnRowsTest.cpp - rows of the COLUMNS schema rowset made from a
// rowset's column information: every field of the row, the bookmark
// column left out by its flag.
#include "SchemaServers.h"

#include "binding/ColumnsRowset.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// {1D2A3C4B-5E6F-4071-8293-A4B5C6D7E8F9}
constexpr GUID kColumnGuid = {0x1D2A3C4B, 0x5E6F, 0x4071, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};

// Builds one column description with the same name in pwszName and in the column id. Both fields
// borrow pszName and nothing is copied, so the string must outlive the returned structure; a null
// name leaves both pointers null.
DBCOLUMNINFO Column(const char16_t* pszName, DBORDINAL iOrdinal, DBCOLUMNFLAGS dwFlags, DBLENGTH ulSize,
                    DBTYPE wType, BYTE bPrecision, BYTE bScale) {
    // Zeroing first keeps the members that are not set below, such as the GUID part of the column
    // id, at zero rather than at stack garbage.
    DBCOLUMNINFO info = {};
    info.pwszName = const_cast<LPOLESTR>(pszName);
    info.iOrdinal = iOrdinal;
    info.dwFlags = dwFlags;
    info.ulColumnSize = ulSize;
    info.wType = wType;
    info.bPrecision = bPrecision;
    info.bScale = bScale;
    // An id of this kind carries neither GUID nor property id, which is why the first test expects
    // GUID_NULL and 0 in those two fields. GuidAndPropertyIdByKindOfColumnId overwrites the kind
    // afterwards.
    info.columnid.eKind = DBKIND_NAME;
    info.columnid.uName.pwszName = const_cast<LPOLESTR>(pszName);
    return info;
}

// A query's column information over <Item id="1" type="a"><Name>x</Name>
// <Bookmark>y</Bookmark></Item> with bookmarks on.
TEST(ColumnRows, EveryFieldOfEveryColumnButTheBookmark) {
    // Two entries are named Bookmark: ordinal 0 has DBCOLUMNFLAGS_ISBOOKMARK, ordinal 5 does not.
    // Six columns go in and five rows must come out; a filter that went by name would drop both
    // and leave four.
    const DBCOLUMNINFO rgInfo[] = {
        Column(u"Bookmark", 0, DBCOLUMNFLAGS_ISBOOKMARK | DBCOLUMNFLAGS_ISFIXEDLENGTH, 8, DBTYPE_I8, 19, 255),
        Column(u"rowid", 1, DBCOLUMNFLAGS_ISROWID | DBCOLUMNFLAGS_ISNULLABLE, 120, DBTYPE_STR, 255, 255),
        Column(u"id", 2, DBCOLUMNFLAGS_ISFIXEDLENGTH, 4, DBTYPE_I4, 10, 0),
        Column(u"type", 3, DBCOLUMNFLAGS_ISNULLABLE, 120, DBTYPE_STR, 255, 255),
        Column(u"Name", 4, 0, 120, DBTYPE_STR, 255, 255),
        Column(u"Bookmark", 5, DBCOLUMNFLAGS_ISNULLABLE, 120, DBTYPE_STR, 255, 255),
    };
    CAtlArray<CCOLUMNSRow> rgRows;
    ASSERT_EQ(S_OK, AddColumnRows(u"Item", std::size(rgInfo), rgInfo, rgRows));
    // Fatal on a mismatch, because the loop below indexes rgRows by the position in rgExpected.
    ASSERT_EQ(5u, rgRows.GetCount());

    struct CExpected {
        const char16_t* pszName;
        ULONG ulOrdinal;
        ULONG ulFlags;
        VARIANT_BOOL bNullable;
        USHORT nType;
        ULONG ulMaxLength;
        USHORT nPrecision;
        SHORT nScale;
    };
    // Ordinals stay those of the input and are not renumbered: the first row has 1 because 0 was
    // the bookmark. bNullable follows the flags, so rowid with ISNULLABLE gives VARIANT_TRUE and
    // Name with flags 0 gives VARIANT_FALSE.
    const CExpected rgExpected[] = {
        {u"rowid", 1, DBCOLUMNFLAGS_ISROWID | DBCOLUMNFLAGS_ISNULLABLE, VARIANT_TRUE, DBTYPE_STR, 120, 255, 255},
        {u"id", 2, DBCOLUMNFLAGS_ISFIXEDLENGTH, VARIANT_FALSE, DBTYPE_I4, 4, 10, 0},
        {u"type", 3, DBCOLUMNFLAGS_ISNULLABLE, VARIANT_TRUE, DBTYPE_STR, 120, 255, 255},
        {u"Name", 4, 0, VARIANT_FALSE, DBTYPE_STR, 120, 255, 255},
        {u"Bookmark", 5, DBCOLUMNFLAGS_ISNULLABLE, VARIANT_TRUE, DBTYPE_STR, 120, 255, 255},
    };
    for (size_t i = 0; i < std::size(rgExpected); ++i) {
        SCOPED_TRACE(Narrow(rgExpected[i].pszName));
        const CCOLUMNSRow& row = rgRows[i];
        const CExpected& e = rgExpected[i];
        EXPECT_EQ(u"Item", std::u16string(row.m_szTableName));
        EXPECT_EQ(std::u16string(e.pszName), std::u16string(row.m_szColumnName));
        // The description has no source of its own in the column information; it repeats the
        // column name.
        EXPECT_EQ(std::u16string(e.pszName), std::u16string(row.m_szDescription));
        EXPECT_EQ(e.ulOrdinal, row.m_ulOrdinalPosition);
        EXPECT_EQ(e.ulFlags, row.m_ulColumnFlags);
        EXPECT_EQ(e.bNullable, row.m_bIsNullable);
        EXPECT_EQ(e.nType, row.m_nDataType);
        // Filled from ulColumnSize for fixed types as well as strings: the DBTYPE_I4 column id
        // yields 4 here.
        EXPECT_EQ(e.ulMaxLength, row.m_ulCharMaxLength);
        EXPECT_EQ(e.nPrecision, row.m_nNumericPrecision);
        EXPECT_EQ(e.nScale, row.m_nNumericScale);
        // Everything else keeps its cleared value.
        EXPECT_TRUE(IsEqualGUID(GUID_NULL, row.m_guidColumn));
        EXPECT_EQ(0u, row.m_ulColumnPropID);
        EXPECT_EQ(u"", std::u16string(row.m_szTableCatalog));
        EXPECT_EQ(u"", std::u16string(row.m_szTableSchema));
        EXPECT_EQ(VARIANT_FALSE, row.m_bColumnHasDefault);
        EXPECT_EQ(u"", std::u16string(row.m_szColumnDefault));
        EXPECT_TRUE(IsEqualGUID(GUID_NULL, row.m_guidType));
        // Stays 0 even for the string columns whose maximum length is 120.
        EXPECT_EQ(0u, row.m_ulCharOctetLength);
        EXPECT_EQ(0u, row.m_ulDateTimePrecision);
        EXPECT_EQ(u"", std::u16string(row.m_szDomainName));
    }
}

// COLUMN_GUID and COLUMN_PROPID come from the column id as far as its kind
// carries them.
TEST(ColumnRows, GuidAndPropertyIdByKindOfColumnId) {
    // A modifiable copy, since pguid in a column id points to a non-const GUID. It lives outside
    // the loop so that the pointer holds through each call.
    GUID guid = kColumnGuid;
    struct CKindCase {
        DBKIND eKind;
        bool bGuid;
        bool bPropId;
    };
    // Seven kinds with the parts each one carries. DBKIND_PROPID expects no GUID and DBKIND_GUID
    // no property id, although the loop below leaves other data in those members.
    const CKindCase rgCases[] = {
        {DBKIND_GUID_NAME, true, false}, {DBKIND_GUID_PROPID, true, true},  {DBKIND_NAME, false, false},
        {DBKIND_PGUID_NAME, true, false}, {DBKIND_PGUID_PROPID, true, true}, {DBKIND_PROPID, false, true},
        {DBKIND_GUID, true, false},
    };
    for (const CKindCase& c : rgCases) {
        SCOPED_TRACE(c.eKind);
        DBCOLUMNINFO info = Column(u"c", 1, 0, 4, DBTYPE_I4, 10, 255);
        info.columnid.eKind = c.eKind;
        // uGuid is a union, so the kind decides whether a pointer or the value itself is stored.
        // The GUID is also put in for DBKIND_NAME and DBKIND_PROPID; their expected GUID_NULL
        // shows that the kind decides, not whether the bytes are zero.
        if (c.eKind == DBKIND_PGUID_NAME || c.eKind == DBKIND_PGUID_PROPID) info.columnid.uGuid.pguid = &guid;
        else info.columnid.uGuid.guid = guid;
        // uName is a union as well. For kinds without a property id it still holds the pointer to
        // the name, so code that read ulPropid without looking at the kind would return bits of
        // that pointer instead of 0.
        if (c.eKind == DBKIND_GUID_PROPID || c.eKind == DBKIND_PGUID_PROPID || c.eKind == DBKIND_PROPID)
            info.columnid.uName.ulPropid = 42;
        // Made anew for each kind, so the count of 1 and index 0 below concern this case alone.
        CAtlArray<CCOLUMNSRow> rgRows;
        ASSERT_EQ(S_OK, AddColumnRows(u"T", 1, &info, rgRows));
        ASSERT_EQ(1u, rgRows.GetCount());
        EXPECT_TRUE(IsEqualGUID(c.bGuid ? kColumnGuid : GUID_NULL, rgRows[0].m_guidColumn));
        EXPECT_EQ(c.bPropId ? 42u : 0u, rgRows[0].m_ulColumnPropID);
    }
}

// Names too long for a row are shortened and a null name becomes an empty string; in both cases
// the call still succeeds with S_OK.
TEST(ColumnRows, LongNamesAreCutAndMissingNamesEmpty) {
    const std::u16string longName(300, u'n');
    const DBCOLUMNINFO rgInfo[] = {
        Column(longName.c_str(), 1, 0, 120, DBTYPE_STR, 255, 255),
        Column(nullptr, 2, 0, 120, DBTYPE_STR, 255, 255),
    };
    // Table and column names are both longer than the 128 characters a row keeps, 200 and 300, so
    // each must be cut.
    const std::u16string longTable(200, u't');
    CAtlArray<CCOLUMNSRow> rgRows;
    ASSERT_EQ(S_OK, AddColumnRows(longTable.c_str(), std::size(rgInfo), rgInfo, rgRows));
    ASSERT_EQ(2u, rgRows.GetCount());
    // Reading the field as a terminated string also proves that a terminator follows the 128th
    // character; without it the string would run on and compare unequal.
    EXPECT_EQ(longName.substr(0, 128), std::u16string(rgRows[0].m_szColumnName));
    EXPECT_EQ(longName.substr(0, 128), std::u16string(rgRows[0].m_szDescription));
    EXPECT_EQ(longTable.substr(0, 128), std::u16string(rgRows[0].m_szTableName));
    EXPECT_EQ(u"", std::u16string(rgRows[1].m_szColumnName));
}

}  // namespace
