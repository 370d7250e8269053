// RowStoreTest.cpp - the rowset templates over a row store of their own
// kind: the store's lengths, NULLs, addresses and bookmarks are what a
// consumer sees, whatever the column information says.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

// Rows of a bookmark and one text that may be NULL. Bookmarks are 100 plus
// the row number, so a template that read them as row numbers would fail.
class CFakeRowStore : public IAtlRowStore {
public:
    // The bookmark is stored in the row, and not worked out on demand, because GetValue hands out
    // its address.
    struct Row {
        DBROWCOUNT bookmark;
        std::string text;
        bool bNull;
    };
    DBCOUNTITEM GetRowCount() const override { return m_rows.size(); }
    bool HasBookmarks() const override { return true; }
    // The valid range follows from the number of rows: with three rows it is 100 to 102, and 2 or
    // 103 is refused with *piRow left alone. The bookmark fields in m_rows are not looked at, so
    // whoever fills the rows must number them 100 plus the index for both to agree.
    bool GetBookmarkRow(DBROWCOUNT iBookmark, DBCOUNTITEM* piRow) const override {
        if (iBookmark < 100 || iBookmark >= 100 + static_cast<DBROWCOUNT>(m_rows.size())) return false;
        *piRow = static_cast<DBCOUNTITEM>(iBookmark - 100);
        return true;
    }
    // Values are given as addresses into m_rows, not as copies, with the text's length not
    // counting its terminator. Ordinal 0 is the bookmark, and any other ordinal gives the text.
    ATLCOLUMNVALUE GetValue(DBCOUNTITEM iRow, const ATLCOLUMNINFO& col) const override {
        const Row& row = m_rows[iRow];
        if (col.iOrdinal == 0) return {reinterpret_cast<const BYTE*>(&row.bookmark), sizeof(DBROWCOUNT), DBSTATUS_S_OK};
        // Tested after the bookmark column, so a row whose text is NULL still has its bookmark.
        if (row.bNull) return {nullptr, 0, DBSTATUS_S_ISNULL};
        return {reinterpret_cast<const BYTE*>(row.text.c_str()), row.text.size(), DBSTATUS_S_OK};
    }
    // Changing this vector can move the rows and so spoil addresses that GetValue has given out.
    // The fixture fills it once, before the first fetch.
    std::vector<Row> m_rows;
};

OLECHAR g_szBookmark[] = u"Bookmark";
OLECHAR g_szText[] = u"text";

// The store stands both as the storage type and as the row array type. The last argument puts
// IRowsetLocateImpl in place of the plain rowset interface, which brings in the bookmark methods.
class CStoreRowset : public CRowsetImpl<CStoreRowset, CFakeRowStore, CTestCommand, CFakeRowStore, CSimpleRow,
                                        IRowsetLocateImpl<CStoreRowset, IRowsetLocate, CSimpleRow>> {
public:
    // The chain entry in the COM map needs a single name: the commas of the template arguments
    // would otherwise split the macro's argument.
    typedef CRowsetImpl<CStoreRowset, CFakeRowStore, CTestCommand, CFakeRowStore, CSimpleRow,
                        IRowsetLocateImpl<CStoreRowset, IRowsetLocate, CSimpleRow>>
        _RowsetBase;
    BEGIN_COM_MAP(CStoreRowset)
    COM_INTERFACE_ENTRY_IID(IID_IRowsetLocate, IRowsetLocate)
    COM_INTERFACE_ENTRY_CHAIN(_RowsetBase)
    END_COM_MAP()

    // The text column claims 4 bytes: the values are longer than that.
    static ATLCOLUMNINFO* GetColumnInfo(CStoreRowset*, DBORDINAL* pcCols) {
        // Static because the caller gets a pointer to the array itself, which has to outlive the
        // call. The bookmark comes first as ordinal 0, with 8 bytes for a DBROWCOUNT.
        static ATLCOLUMNINFO s_rgCols[] = {
            {g_szBookmark, nullptr, 0, DBCOLUMNFLAGS_ISBOOKMARK | DBCOLUMNFLAGS_ISFIXEDLENGTH, 8, DBTYPE_BYTES, 255,
             255, {{GUID_NULL}, DBKIND_NAME, {g_szBookmark}}, 0},
            {g_szText, nullptr, 1, 0, 4, DBTYPE_STR, 255, 255, {{GUID_NULL}, DBKIND_NAME, {g_szText}}, 0},
        };
        *pcCols = 2;
        return s_rgCols;
    }

    CComBSTR m_strCommandText;
    CFakeRowStore m_rgRowData;
};

// All three rows are fetched in SetUp and held until TearDown, so the tests use m_rghRows[i] as
// the handle of store row i and need not fetch themselves.
class RowStoreRowset : public ::testing::Test {
protected:
    void SetUp() override {
        CComObject<CStoreRowset>* p = nullptr;
        ASSERT_EQ(S_OK, CComObject<CStoreRowset>::CreateInstance(&p));
        // CreateInstance returns an object with a reference count of zero. This call takes the
        // first reference, which m_spRowset then owns.
        ASSERT_EQ(S_OK, p->QueryInterface(IID_IRowsetLocate, reinterpret_cast<void**>(&m_spRowset)));
        p->m_rgRowData.m_rows = {{100, "hello", false}, {101, "", true}, {102, std::string(40, 'x'), false}};
        m_pStore = &p->m_rgRowData;
        DBCOUNTITEM c = 0;
        // A pointer that is not null tells GetNextRows to fill the caller's array, so no memory
        // has to be freed afterwards.
        HROW* phRows = m_rghRows;
        ASSERT_EQ(S_OK, m_spRowset->GetNextRows(DB_NULL_HCHAPTER, 0, 3, &c, &phRows));
    }
    void TearDown() override {
        // TearDown also runs when an ASSERT has ended SetUp early, and then there may be no rowset
        // yet.
        if (m_spRowset) m_spRowset->ReleaseRows(3, m_rghRows, nullptr, nullptr, nullptr);
    }
    // Binds the text column with the value at 0, the length at 64 and the status at 72. What is
    // really written must stay below 64 bytes: the longest text takes 40 characters and a
    // terminator, 41 bytes, even where cbMaxLen is 100.
    HACCESSOR Accessor(DBTYPE wType, DBLENGTH cbMaxLen, DBMEMOWNER dwMemOwner) {
        CComPtr<IAccessor> spAccessor;
        m_spRowset->QueryInterface(IID_IAccessor, reinterpret_cast<void**>(&spAccessor));
        DBBINDING b = {};
        b.iOrdinal = 1;
        b.obValue = 0;
        b.obLength = 64;
        b.obStatus = 72;
        b.dwPart = DBPART_VALUE | DBPART_LENGTH | DBPART_STATUS;
        b.dwMemOwner = dwMemOwner;
        b.cbMaxLen = cbMaxLen;
        b.wType = wType;
        HACCESSOR h = DB_NULL_HACCESSOR;
        EXPECT_EQ(S_OK, spAccessor->CreateAccessor(DBACCESSOR_ROWDATA, 1, &b, 0, &h, nullptr));
        return h;
    }

    CComPtr<IRowsetLocate> m_spRowset;
    // Points into the rowset object, so it is good only as long as m_spRowset keeps that object
    // alive.
    CFakeRowStore* m_pStore = nullptr;
    HROW m_rghRows[3] = {};
};

TEST_F(RowStoreRowset, GetDataGivesTheStoresLengthsStatusesAndAddresses) {
    // cbLength is the full length of the stored value even when it is cut. With room for 3 bytes
    // "hello" becomes "he" and a terminator, while the length still says 5.
    struct {
        size_t iRow;
        DBLENGTH cbMaxLen;
        HRESULT hr;
        const char* value;
        DBLENGTH cbLength;
        DBSTATUS dbStatus;
    } cases[] = {
        {0, 10, S_OK, "hello", 5, DBSTATUS_S_OK},                         // longer than the column size says
        {0, 3, S_OK, "he", 5, DBSTATUS_S_TRUNCATED},                      // cut to the binding's room
        {1, 10, S_OK, nullptr, 0, DBSTATUS_S_ISNULL},                     // the store's NULL
        {2, 100, S_OK, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 40, DBSTATUS_S_OK},
    };
    for (const auto& c : cases) {
        HACCESSOR h = Accessor(DBTYPE_STR, c.cbMaxLen, DBMEMOWNER_CLIENTOWNED);
        BYTE data[128];
        // A part that GetData fails to write then shows up as a wrong number and does not pass as
        // a zero.
        std::memset(data, 0xCD, sizeof(data));
        EXPECT_EQ(c.hr, m_spRowset->GetData(m_rghRows[c.iRow], h, data)) << c.iRow << " " << c.cbMaxLen;
        DBLENGTH cb;
        DBSTATUS status;
        std::memcpy(&cb, data + 64, sizeof(cb));
        std::memcpy(&status, data + 72, sizeof(status));
        EXPECT_EQ(c.dbStatus, status) << c.iRow << " " << c.cbMaxLen;
        EXPECT_EQ(c.cbLength, cb) << c.iRow << " " << c.cbMaxLen;
        if (c.value) {
            EXPECT_EQ(std::string(c.value), reinterpret_cast<const char*>(data)) << c.iRow;
        }
    }

    // A provider-owned pointer is the store's own address of the value.
    HACCESSOR h = Accessor(DBTYPE_STR | DBTYPE_BYREF, 0, DBMEMOWNER_PROVIDEROWNED);
    BYTE data[128];
    ASSERT_EQ(S_OK, m_spRowset->GetData(m_rghRows[2], h, data));
    const char* p;
    std::memcpy(&p, data, sizeof(p));
    // The addresses are compared, not the texts, so a copy would fail here. The memory belongs to
    // the provider and is not freed by the test.
    EXPECT_EQ(m_pStore->m_rows[2].text.c_str(), p);
}

TEST_F(RowStoreRowset, BookmarksAreResolvedByTheStore) {
    // 101 is a real bookmark, 2 would be good only as a row number, and 103 is the first value
    // past the end.
    const DBROWCOUNT b101 = 101, b2 = 2, b103 = 103;
    const BYTE* rgp[] = {reinterpret_cast<const BYTE*>(&b101), reinterpret_cast<const BYTE*>(&b2),
                         reinterpret_cast<const BYTE*>(&b103)};
    const DBBKMARK rgcb[] = {8, 8, 8};
    HROW rgh[3];
    DBROWSTATUS rgStatus[3];
    EXPECT_EQ(DB_S_ERRORSOCCURRED, m_spRowset->GetRowsByBookmark(DB_NULL_HCHAPTER, 3, rgcb, rgp, rgh, rgStatus));
    EXPECT_EQ(DBROWSTATUS_S_OK, rgStatus[0]);
    // The row is already held from SetUp, so the same handle comes back with one more reference.
    // The ReleaseRows below gives back just that one.
    EXPECT_EQ(m_rghRows[1], rgh[0]);
    EXPECT_EQ(DBROWSTATUS_E_INVALID, rgStatus[1]);  // a row number is no bookmark here
    EXPECT_EQ(DBROWSTATUS_E_INVALID, rgStatus[2]);
    m_spRowset->ReleaseRows(1, rgh, nullptr, nullptr, nullptr);

    const DBROWCOUNT b100 = 100, b102 = 102;
    DBCOMPARE cmp = DBCOMPARE_NOTCOMPARABLE;
    EXPECT_EQ(S_OK, m_spRowset->Compare(DB_NULL_HCHAPTER, 8, reinterpret_cast<const BYTE*>(&b102), 8,
                                        reinterpret_cast<const BYTE*>(&b100), &cmp));
    EXPECT_EQ(DBCOMPARE_GT, cmp);

    // The bookmark column's value comes from the store too.
    CComPtr<IAccessor> spAccessor;
    m_spRowset->QueryInterface(IID_IAccessor, reinterpret_cast<void**>(&spAccessor));
    DBBINDING b = {};
    // The only part is the value at offset 0, so GetData can write straight into a DBROWCOUNT.
    b.iOrdinal = 0;
    b.dwPart = DBPART_VALUE;
    b.dwMemOwner = DBMEMOWNER_CLIENTOWNED;
    b.cbMaxLen = 8;
    b.wType = DBTYPE_BYTES;
    HACCESSOR h = DB_NULL_HACCESSOR;
    ASSERT_EQ(S_OK, spAccessor->CreateAccessor(DBACCESSOR_ROWDATA, 1, &b, 0, &h, nullptr));
    DBROWCOUNT value = 0;
    ASSERT_EQ(S_OK, m_spRowset->GetData(m_rghRows[2], h, &value));
    // The handle is that of row 2, so a bookmark made from the row number would give 2 here.
    EXPECT_EQ(102, value);
}

}  // namespace
