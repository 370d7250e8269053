// RowStore.h - the rows of a query, each value at its own length.
//
// A row is one run of bytes: a fixed part with a slot per column at the
// column's offset (the bookmark first when there is one), then the texts of
// the row's text columns. A slot of a text column holds where the text
// starts in the row and how many bytes it has; the text ends with a zero
// byte, so a pointer handed to a consumer reads as a terminated string. A
// value of any other type sits in its slot at its type's size. Text thus
// costs what it holds, not the column size: a column of "Max String Length"
// 1,048,576 takes no more room than one of 120 for the same values. Rows
// whose values may be NULL carry a flag byte per column after their slots.
//
// Rows are packed into large chunks one after the other, so a row costs no
// allocation of its own; a row never spans two chunks. Nothing moves once
// a row is added, so a value's address stays valid as long as the store.
#pragma once

#include <atldb.h>
#include <comrt.h>
#include <oledb.h>

#include <cstddef>
#include <memory>
#include <vector>

class CRowStore final : public IAtlRowStore {
public:
    // The slot of a text column: the text's offset from the row's start and
    // its length in bytes, the terminator not counted.
    struct CTextSlot {
        ULONG ibText;
        ULONG cbText;
    };

    CRowStore() = default;
    CRowStore(const CRowStore&) = delete;
    CRowStore& operator=(const CRowStore&) = delete;

    // IAtlRowStore. With bookmarks the bookmark of row r is r, held in the
    // row's first 8 bytes.
    DBCOUNTITEM GetRowCount() const override { return static_cast<DBCOUNTITEM>(m_rows.size()); }
    bool HasBookmarks() const override { return m_bBookmarks; }
    bool GetBookmarkRow(DBROWCOUNT iBookmark, DBCOUNTITEM* piRow) const override;
    // A text column's value is its text; any other column's value is its
    // slot, ulColumnSize bytes.
    ATLCOLUMNVALUE GetValue(DBCOUNTITEM iRow, const ATLCOLUMNINFO& col) const override;

    size_t GetCount() const { return m_rows.size(); }
    // The start of row iRow (its fixed part).
    const BYTE* GetRow(size_t iRow) const { return m_rows[iRow]; }
    void SetBookmarks(bool bBookmarks) { m_bBookmarks = bBookmarks; }
    // Rows whose values may be NULL hold one byte per column ordinal at
    // ibFlags of the fixed part, nonzero for NULL (the row reader of a
    // grouped statement sets them). Without the call no value is NULL.
    void SetNullFlags(DBBYTEOFFSET ibFlags) {
        m_bNullFlags = true;
        m_ibNullFlags = ibFlags;
    }
    // Makes the value of column iOrdinal in the row being built NULL (its
    // slot stays zero): E_UNEXPECTED without a row begun or without the
    // flags, E_INVALIDARG for an ordinal past the row's flags.
    HRESULT SetNull(DBORDINAL iOrdinal);
    // Drops every row and frees the chunks.
    void RemoveAll();

    // Building a row: BeginRow, then the values, then EndRow; one row at a
    // time. A row that is not ended is dropped by the next BeginRow.
    //
    // Starts a row whose fixed part is cbFixed zero bytes. E_OUTOFMEMORY
    // leaves no row begun.
    HRESULT BeginRow(ULONG cbFixed);
    // The fixed part of the row being built. It may move with ReserveText,
    // so it is asked for again after one.
    BYTE* RowData() { return m_pChunk + m_ibRow; }
    // Room for cbMax bytes at the end of the row being built; null when out
    // of memory or when the row would pass 4 GB.
    BYTE* ReserveText(size_t cbMax);
    // Keeps the first cbText bytes of the room last reserved, with a zero
    // after them, as the text whose slot (a CTextSlot) is at ibSlot.
    void CommitText(DBBYTEOFFSET ibSlot, size_t cbText);
    // Adds the row being built. E_OUTOFMEMORY drops it.
    HRESULT EndRow();

private:
    // Makes the current chunk hold cbNeed more bytes after the row being
    // built, moving that row to a new chunk when the current one is full.
    bool Grow(size_t cbNeed);

    std::vector<std::unique_ptr<BYTE[]>> m_chunks;
    std::vector<const BYTE*> m_rows;
    BYTE* m_pChunk = nullptr;  // the chunk rows are added to
    size_t m_cbChunk = 0;      // its size
    size_t m_ibRow = 0;        // where the row being built starts in it
    size_t m_cbRow = 0;        // the bytes of that row so far
    bool m_bBuilding = false;
    bool m_bBookmarks = false;
    bool m_bNullFlags = false;
    DBBYTEOFFSET m_ibNullFlags = 0;
};
