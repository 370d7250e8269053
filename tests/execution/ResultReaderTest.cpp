// ResultReaderTest.cpp - output documents into rows: layout, bookmarks,
// values by position, and the reader's failures.
#include "DomServer.h"
#include "XsltHarness.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

OLECHAR g_szValue[] = u"value";

void AddOutputColumn(CTestQuery& q, DBTYPE wType, DBLENGTH ulSize) {
    ATLCOLUMNINFO info = {};
    info.pwszName = g_szValue;
    info.wType = wType;
    info.ulColumnSize = ulSize;
    info.dwFlags = DBCOLUMNFLAGS_WRITE;
    info.columnid.eKind = DBKIND_NAME;
    info.columnid.uName.pwszName = g_szValue;
    q.m_aColumnInfo.Add(info);
}

// A value of row r as the row store hands it to the rowset.
template <class T>
T ValueAt(const CTestQuery& q, size_t r, const ATLCOLUMNINFO& info) {
    T value{};
    ATLCOLUMNVALUE v = q.m_rgRowData.GetValue(r, info);
    EXPECT_EQ(DBSTATUS_S_OK, v.dbStatus);
    EXPECT_EQ(info.ulColumnSize, v.cbLength);
    if (v.cbLength >= sizeof(T)) std::memcpy(&value, v.pData, sizeof(T));
    return value;
}

// A text value; its length is the text's own and a zero byte follows it.
std::string TextAt(const CTestQuery& q, size_t r, const ATLCOLUMNINFO& info) {
    ATLCOLUMNVALUE v = q.m_rgRowData.GetValue(r, info);
    EXPECT_EQ(DBSTATUS_S_OK, v.dbStatus);
    EXPECT_EQ(0, v.pData[v.cbLength]);
    return std::string(reinterpret_cast<const char*>(v.pData), v.cbLength);
}

const char16_t* const kThreeRows =
    u"<Results>"
    u"<Result><c0>1</c0><c1>one</c1><c2>1.5</c2><c3>true</c3><c4>2024-02-29</c4><c5>2024-02-29T23:59:58.25</c5></Result>"
    u"<Result><x>2</x><y>two</y><z>-2</z><w>0</w><v></v><u>2000-01-01</u><extra>ignored</extra></Result>"
    u"<Result><c0/><c1/><c2/><c3/><c4/><c5/></Result>"
    u"</Results>";

void AddSixColumns(CTestQuery& q) {
    AddOutputColumn(q, DBTYPE_I4, 4);
    AddOutputColumn(q, DBTYPE_STR, 10);
    AddOutputColumn(q, DBTYPE_R8, 8);
    AddOutputColumn(q, DBTYPE_BOOL, 2);
    AddOutputColumn(q, DBTYPE_DBDATE, 6);
    AddOutputColumn(q, DBTYPE_DBTIMESTAMP, 16);
}

TEST(ResultReader, PacksColumnsWithoutAlignmentAndReadsByPosition) {
    CTestQuery q;
    AddSixColumns(q);
    ASSERT_EQ(S_OK, q.ReadResults(LoadXml(kThreeRows)));

    // A text column's slot is where its text lies in the row (8 bytes),
    // whatever the column size.
    const DBBYTEOFFSET rgOffset[] = {0, 4, 12, 20, 22, 28};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(i + 1, q.m_aColumnInfo[i].iOrdinal) << i;  // value columns count from 1
        EXPECT_EQ(rgOffset[i], q.m_aColumnInfo[i].cbOffset) << i;
    }
    ASSERT_EQ(3u, q.m_rgRowData.GetCount());
    EXPECT_FALSE(q.m_rgRowData.HasBookmarks());
    const ATLCOLUMNINFO* c = q.m_aColumnInfo.GetData();
    EXPECT_EQ(10u, c[1].ulColumnSize);  // the column size stays what the column list says

    const size_t r0 = 0;
    EXPECT_EQ(1, ValueAt<int32_t>(q, r0, c[0]));
    EXPECT_EQ("one", TextAt(q, r0, c[1]));
    EXPECT_EQ(1.5, ValueAt<double>(q, r0, c[2]));
    EXPECT_EQ(VARIANT_TRUE, ValueAt<VARIANT_BOOL>(q, r0, c[3]));
    DBDATE date = ValueAt<DBDATE>(q, r0, c[4]);
    EXPECT_EQ(2024, date.year);
    EXPECT_EQ(2, date.month);
    EXPECT_EQ(29, date.day);
    DBTIMESTAMP ts = ValueAt<DBTIMESTAMP>(q, r0, c[5]);
    EXPECT_EQ(23, ts.hour);
    EXPECT_EQ(58, ts.second);
    EXPECT_EQ(250000000u, ts.fraction);

    // Children are taken by position whatever their names; extra ones are ignored.
    const size_t r1 = 1;
    EXPECT_EQ(2, ValueAt<int32_t>(q, r1, c[0]));
    EXPECT_EQ("two", TextAt(q, r1, c[1]));
    EXPECT_EQ(-2.0, ValueAt<double>(q, r1, c[2]));
    EXPECT_EQ(VARIANT_FALSE, ValueAt<VARIANT_BOOL>(q, r1, c[3]));
    EXPECT_EQ(1970, ValueAt<DBDATE>(q, r1, c[4]).year);  // the empty text keeps the default date
    EXPECT_EQ(2000, ValueAt<DBTIMESTAMP>(q, r1, c[5]).year);

    // Empty elements: zero, the empty text, false, the default date.
    const size_t r2 = 2;
    EXPECT_EQ(0, ValueAt<int32_t>(q, r2, c[0]));
    EXPECT_EQ("", TextAt(q, r2, c[1]));
    EXPECT_EQ(VARIANT_FALSE, ValueAt<VARIANT_BOOL>(q, r2, c[3]));
    EXPECT_EQ(1970, ValueAt<DBDATE>(q, r2, c[4]).year);
    EXPECT_EQ(1, ValueAt<DBDATE>(q, r2, c[4]).day);
}

// A column that may be NULL (a type inferred from the values) has NULL where
// the value is empty or blank; a declared type keeps the defaults above.
TEST(ResultReader, EmptyValuesOfANullableColumnAreNull) {
    CTestQuery q;
    AddOutputColumn(q, DBTYPE_I8, 8);
    AddOutputColumn(q, DBTYPE_DBDATE, 6);
    AddOutputColumn(q, DBTYPE_STR, 10);
    for (size_t i = 0; i < 3; ++i) q.m_aColumnInfo[i].dwFlags |= DBCOLUMNFLAGS_ISNULLABLE | DBCOLUMNFLAGS_MAYBENULL;
    ASSERT_EQ(S_OK, q.ReadResults(LoadXml(u"<Results>"
                                          u"<Result><c0>-5</c0><c1>2013-09-01</c1><c2>a</c2></Result>"
                                          u"<Result><c0/><c1> \n </c1><c2/></Result>"
                                          u"</Results>")));
    ASSERT_EQ(2u, q.m_rgRowData.GetCount());
    const ATLCOLUMNINFO* c = q.m_aColumnInfo.GetData();
    EXPECT_EQ(-5, ValueAt<int64_t>(q, 0, c[0]));
    EXPECT_EQ(2013, ValueAt<DBDATE>(q, 0, c[1]).year);
    EXPECT_EQ(DBSTATUS_S_ISNULL, q.m_rgRowData.GetValue(1, c[0]).dbStatus);
    EXPECT_EQ(DBSTATUS_S_ISNULL, q.m_rgRowData.GetValue(1, c[1]).dbStatus);
    EXPECT_EQ("", TextAt(q, 1, c[2]));  // text is never NULL: empty is a value
}

TEST(ResultReader, BookmarksNumberTheRowsFromZero) {
    CTestQuery q;
    q.SetBookmarks(true);
    ASSERT_EQ(S_OK, q.AddBookmarkColumn());
    AddSixColumns(q);
    ASSERT_EQ(S_OK, q.ReadResults(LoadXml(kThreeRows)));

    ASSERT_EQ(7u, q.m_aColumnInfo.GetCount());
    const ATLCOLUMNINFO& bookmark = q.m_aColumnInfo[0];
    EXPECT_EQ(std::u16string(u"Bookmark"), bookmark.pwszName);
    EXPECT_EQ(0u, bookmark.iOrdinal);
    EXPECT_EQ(0u, bookmark.cbOffset);
    EXPECT_EQ(DBCOLUMNFLAGS_ISBOOKMARK, bookmark.dwFlags);
    EXPECT_EQ(DBTYPE_BYTES, bookmark.wType);
    EXPECT_EQ(8u, bookmark.ulColumnSize);
    EXPECT_EQ(DBCOL_SPECIALCOL, bookmark.columnid.uGuid.guid);
    EXPECT_EQ(DBKIND_GUID_NAME, bookmark.columnid.eKind);
    EXPECT_EQ(std::u16string(u"Bookmark"), bookmark.columnid.uName.pwszName);
    EXPECT_EQ(1u, q.m_aColumnInfo[1].iOrdinal);
    EXPECT_EQ(8u, q.m_aColumnInfo[1].cbOffset);
    EXPECT_EQ(6u, q.m_aColumnInfo[6].iOrdinal);

    ASSERT_EQ(3u, q.m_rgRowData.GetCount());
    for (size_t r = 0; r < 3; ++r) EXPECT_EQ(static_cast<int64_t>(r), ValueAt<int64_t>(q, r, bookmark));
    EXPECT_EQ("two", TextAt(q, 1, q.m_aColumnInfo[2]));
    // Bookmark b names row b; the value past the last row names none.
    EXPECT_TRUE(q.m_rgRowData.HasBookmarks());
    for (DBROWCOUNT b = 0; b < 3; ++b) {
        DBCOUNTITEM iRow = 99;
        EXPECT_TRUE(q.m_rgRowData.GetBookmarkRow(b, &iRow)) << b;
        EXPECT_EQ(static_cast<DBCOUNTITEM>(b), iRow);
    }
    DBCOUNTITEM iRow = 99;
    EXPECT_FALSE(q.m_rgRowData.GetBookmarkRow(3, &iRow));
    EXPECT_FALSE(q.m_rgRowData.GetBookmarkRow(-1, &iRow));
    EXPECT_FALSE(q.m_rgRowData.GetBookmarkRow(0x80000000LL, &iRow));
}

TEST(ResultReader, BookmarkColumnOnlyOnlyWhenThePropertyReadsTrue) {
    struct {
        HRESULT hr;
        VARIANT_BOOL b;
        bool bColumn;
    } cases[] = {{S_OK, VARIANT_TRUE, true}, {S_OK, VARIANT_FALSE, false},
                 {DB_S_ERRORSOCCURRED, VARIANT_TRUE, false}, {DB_E_ERRORSOCCURRED, VARIANT_TRUE, false}};
    for (const auto& c : cases) {
        CTestQuery q;
        q.m_hrBookmarks = c.hr;
        q.m_bBookmarks = c.b;
        EXPECT_EQ(S_OK, q.AddBookmarkColumn());
        EXPECT_EQ(c.bColumn ? 1u : 0u, q.m_aColumnInfo.GetCount()) << c.hr;
    }
}

TEST(ResultReader, RowsWithOnlyTheirBookmark) {
    CTestQuery q;
    q.SetBookmarks(true);
    ASSERT_EQ(S_OK, q.AddBookmarkColumn());
    ASSERT_EQ(S_OK, q.ReadResults(LoadXml(u"<Results><Result/><Result><c0>x</c0></Result></Results>")));
    ASSERT_EQ(2u, q.m_rgRowData.GetCount());
    EXPECT_EQ(1, ValueAt<int64_t>(q, 1, q.m_aColumnInfo[0]));
    EXPECT_TRUE(q.m_rgRowData.HasBookmarks());
}

TEST(ResultReader, NoColumnsMeansNoRows) {
    CTestQuery q;
    ASSERT_EQ(S_OK, q.ReadResults(LoadXml(u"<Results><Result/><Result/></Results>")));
    EXPECT_EQ(0u, q.m_rgRowData.GetCount());
}

TEST(ResultReader, ResultWithTooFewChildrenFails) {
    CTestQuery q;
    AddOutputColumn(q, DBTYPE_I4, 4);
    AddOutputColumn(q, DBTYPE_I4, 4);
    EXPECT_EQ(E_FAIL, q.ReadResults(LoadXml(u"<Results><Result><c0>1</c0><c1>2</c1></Result>"
                                            u"<Result><c0>3</c0></Result></Results>")));
    // The rows read before the short one stay.
    EXPECT_EQ(1u, q.m_rgRowData.GetCount());
}

// A text takes the room of its value, not of its column: text columns of
// 4 GB each read as any others, and the rows lie close together.
TEST(ResultReader, TextTakesItsOwnLengthWhateverTheColumnSize) {
    CTestQuery q;
    AddOutputColumn(q, DBTYPE_STR, 0xFFFFFFFFull);
    AddOutputColumn(q, DBTYPE_STR, 0xFFFFFFFFull);
    AddOutputColumn(q, DBTYPE_I4, 4);
    ASSERT_EQ(S_OK, q.ReadResults(LoadXml(u"<Results><Result><c0>abc</c0><c1/><c2>7</c2></Result>"
                                          u"<Result><c0/><c1>de</c1><c2>8</c2></Result></Results>")));
    ASSERT_EQ(2u, q.m_rgRowData.GetCount());
    EXPECT_EQ("abc", TextAt(q, 0, q.m_aColumnInfo[0]));
    EXPECT_EQ("", TextAt(q, 0, q.m_aColumnInfo[1]));
    EXPECT_EQ(7, ValueAt<int32_t>(q, 0, q.m_aColumnInfo[2]));
    EXPECT_EQ("", TextAt(q, 1, q.m_aColumnInfo[0]));
    EXPECT_EQ("de", TextAt(q, 1, q.m_aColumnInfo[1]));
    EXPECT_EQ(8, ValueAt<int32_t>(q, 1, q.m_aColumnInfo[2]));
    EXPECT_LT(q.m_rgRowData.GetRow(1) - q.m_rgRowData.GetRow(0), 64);
}

// Texts cut to the column size less one byte, as a slot of that size kept
// them, and never inside a character.
TEST(ResultReader, TextIsCutToTheColumnSize) {
    CTestQuery q;
    AddOutputColumn(q, DBTYPE_STR, 4);
    AddOutputColumn(q, DBTYPE_STR, 3);
    AddOutputColumn(q, DBTYPE_STR, 1);
    ASSERT_EQ(S_OK, q.ReadResults(LoadXml(u"<Results><Result><c0>abcdef</c0><c1>\u00e9\u00e9</c1><c2>x</c2></Result>"
                                          u"</Results>")));
    EXPECT_EQ("abc", TextAt(q, 0, q.m_aColumnInfo[0]));
    EXPECT_EQ("\xc3\xa9", TextAt(q, 0, q.m_aColumnInfo[1]));
    EXPECT_EQ("", TextAt(q, 0, q.m_aColumnInfo[2]));
}

}  // namespace
