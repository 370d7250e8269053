// RowStoreTest.cpp - the query's row store alone: rows of values at their
// own lengths across the store's chunks, and rows left unfinished.
#include "query/RowStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

ATLCOLUMNINFO Column(DBTYPE wType, DBLENGTH ulSize, DBBYTEOFFSET cbOffset) {
    ATLCOLUMNINFO info = {};
    info.wType = wType;
    info.ulColumnSize = ulSize;
    info.cbOffset = cbOffset;
    return info;
}
// A row of one 4-byte number at offset 0 and one text slot at offset 4.
const ATLCOLUMNINFO kNumber = Column(DBTYPE_I4, 4, 0);
const ATLCOLUMNINFO kText = Column(DBTYPE_STR, 0xFFFFFFFFull, 4);
constexpr ULONG kFixed = 4 + sizeof(CRowStore::CTextSlot);

HRESULT AddRow(CRowStore& store, int32_t n, const std::string& text) {
    HRESULT hr = store.BeginRow(kFixed);
    if (FAILED(hr)) return hr;
    std::memcpy(store.RowData(), &n, sizeof(n));
    BYTE* p = store.ReserveText(text.size());
    if (!p) return E_OUTOFMEMORY;
    std::memcpy(p, text.data(), text.size());
    store.CommitText(kText.cbOffset, text.size());
    return store.EndRow();
}

std::string TextOf(const CRowStore& store, size_t r) {
    ATLCOLUMNVALUE v = store.GetValue(r, kText);
    EXPECT_EQ(0, v.pData[v.cbLength]) << r;  // a terminated string for pointer bindings
    return std::string(reinterpret_cast<const char*>(v.pData), v.cbLength);
}

int32_t NumberOf(const CRowStore& store, size_t r) {
    ATLCOLUMNVALUE v = store.GetValue(r, kNumber);
    EXPECT_EQ(4u, v.cbLength);
    int32_t n;
    std::memcpy(&n, v.pData, sizeof(n));
    return n;
}

// Texts of lengths that fill the first chunk part way, then make rows move
// to a new chunk mid-row, and one text larger than a chunk by itself.
TEST(RowStore, ValuesSurviveChunkBoundariesAndKeepTheirAddresses) {
    const size_t rgLength[] = {0, 1, 100, 300000, 300000, 300000, 300000, 5, 3000000, 7, 0};
    CRowStore store;
    std::vector<const BYTE*> addresses;
    for (size_t i = 0; i < std::size(rgLength); ++i) {
        ASSERT_EQ(S_OK, AddRow(store, static_cast<int32_t>(i), std::string(rgLength[i], static_cast<char>('a' + i))));
        addresses.push_back(store.GetValue(i, kText).pData);
    }
    ASSERT_EQ(std::size(rgLength), store.GetRowCount());
    for (size_t i = 0; i < std::size(rgLength); ++i) {
        EXPECT_EQ(static_cast<int32_t>(i), NumberOf(store, i));
        EXPECT_EQ(std::string(rgLength[i], static_cast<char>('a' + i)), TextOf(store, i)) << i;
        EXPECT_EQ(addresses[i], store.GetValue(i, kText).pData) << i;  // nothing moves once added
    }
    EXPECT_FALSE(store.HasBookmarks());
    store.RemoveAll();
    EXPECT_EQ(0u, store.GetRowCount());
}

TEST(RowStore, AnUnfinishedRowIsDroppedByTheNextOne) {
    CRowStore store;
    ASSERT_EQ(S_OK, AddRow(store, 1, "one"));
    ASSERT_EQ(S_OK, store.BeginRow(kFixed));
    ASSERT_NE(nullptr, store.ReserveText(10));
    ASSERT_EQ(S_OK, AddRow(store, 2, "two"));
    ASSERT_EQ(2u, store.GetRowCount());
    EXPECT_EQ("one", TextOf(store, 0));
    EXPECT_EQ("two", TextOf(store, 1));
    EXPECT_EQ(2, NumberOf(store, 1));
    // Without a row begun there is nothing to reserve or end.
    EXPECT_EQ(nullptr, store.ReserveText(1));
    EXPECT_EQ(E_UNEXPECTED, store.EndRow());
    // A row's offsets are 32-bit: room past 4 GB is refused, not wrapped.
    ASSERT_EQ(S_OK, store.BeginRow(kFixed));
    EXPECT_EQ(nullptr, store.ReserveText(0xFFFFFFFFull));
}

// A NULL mark belongs to its row and column only; the marks of a row that
// is never ended do not reach the row built after it.
TEST(RowStore, NullMarksStayWithTheirRowAndColumn) {
    // The flags follow the slots, one byte per ordinal.
    constexpr ULONG kRow = kFixed + 3;
    ATLCOLUMNINFO number = kNumber, text = kText;
    number.iOrdinal = 1;
    text.iOrdinal = 2;
    CRowStore store;
    EXPECT_EQ(E_UNEXPECTED, store.SetNull(1));  // no flags, no row begun
    store.SetNullFlags(kFixed);
    ASSERT_EQ(S_OK, store.BeginRow(kRow));
    ASSERT_EQ(S_OK, store.SetNull(number.iOrdinal));
    EXPECT_EQ(E_INVALIDARG, store.SetNull(3));
    store.CommitText(text.cbOffset, 0);
    ASSERT_EQ(S_OK, store.EndRow());
    ASSERT_EQ(S_OK, store.BeginRow(kRow));
    ASSERT_EQ(S_OK, store.SetNull(number.iOrdinal));  // this row is dropped by the next
    ASSERT_EQ(S_OK, store.BeginRow(kRow));
    const int32_t seven = 7;
    std::memcpy(store.RowData(), &seven, sizeof(seven));
    BYTE* p = store.ReserveText(5);
    ASSERT_NE(nullptr, p);
    std::memcpy(p, "seven", 5);
    store.CommitText(text.cbOffset, 5);
    ASSERT_EQ(S_OK, store.EndRow());
    ASSERT_EQ(2u, store.GetRowCount());

    ATLCOLUMNVALUE v = store.GetValue(0, number);
    EXPECT_EQ(DBSTATUS_S_ISNULL, v.dbStatus);
    EXPECT_EQ(0u, v.cbLength);
    EXPECT_EQ(DBSTATUS_S_OK, store.GetValue(0, text).dbStatus);
    EXPECT_EQ(DBSTATUS_S_OK, store.GetValue(1, number).dbStatus);
    EXPECT_EQ(7, NumberOf(store, 1));
    EXPECT_EQ(E_UNEXPECTED, store.SetNull(1));  // no row begun
}

}  // namespace
