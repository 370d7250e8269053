// RowStore.cpp - the chunks behind the query's rows.
//
// Chunks are 1 MB, or as large as one row that does not fit in that; the
// room left at the end of a chunk when the next row does not fit is lost,
// at most one row's worth per chunk.
#include "query/RowStore.h"

#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr size_t kChunkBytes = size_t(1) << 20;

}  // namespace

bool CRowStore::GetBookmarkRow(DBROWCOUNT iBookmark, DBCOUNTITEM* piRow) const {
    if (!m_bBookmarks || iBookmark < 0 || static_cast<size_t>(iBookmark) >= m_rows.size()) return false;
    *piRow = static_cast<DBCOUNTITEM>(iBookmark);
    return true;
}

ATLCOLUMNVALUE CRowStore::GetValue(DBCOUNTITEM iRow, const ATLCOLUMNINFO& col) const {
    const BYTE* pRow = m_rows[static_cast<size_t>(iRow)];
    if (m_bNullFlags && pRow[m_ibNullFlags + col.iOrdinal]) return {nullptr, 0, DBSTATUS_S_ISNULL};
    if (col.wType == DBTYPE_STR) {
        CTextSlot slot;
        std::memcpy(&slot, pRow + col.cbOffset, sizeof(slot));
        return {pRow + slot.ibText, slot.cbText, DBSTATUS_S_OK};
    }
    return {pRow + col.cbOffset, col.ulColumnSize, DBSTATUS_S_OK};
}

void CRowStore::RemoveAll() {
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_chunks.clear();
    m_pChunk = nullptr;
    m_cbChunk = m_ibRow = m_cbRow = 0;
    m_bBuilding = false;
}

bool CRowStore::Grow(size_t cbNeed) {
    const size_t cbLimit = std::numeric_limits<ULONG>::max();
    if (cbNeed > cbLimit - m_cbRow) return false;  // offsets inside a row are 32-bit
    if (m_pChunk && m_cbChunk - m_ibRow - m_cbRow >= cbNeed) return true;
    const size_t cbRow = m_cbRow + cbNeed;
    const size_t cbChunk = cbRow > kChunkBytes ? cbRow : kChunkBytes;
    BYTE* pChunk = new (std::nothrow) BYTE[cbChunk];
    if (!pChunk) return false;
    if (m_cbRow) std::memcpy(pChunk, m_pChunk + m_ibRow, m_cbRow);
    if (m_pChunk && m_ibRow == 0) {
        // The current chunk holds nothing but the row being moved.
        m_chunks.back().reset(pChunk);
    } else {
        try {
            m_chunks.emplace_back(pChunk);
        } catch (const std::bad_alloc&) {
            delete[] pChunk;
            return false;
        }
    }
    m_pChunk = pChunk;
    m_cbChunk = cbChunk;
    m_ibRow = 0;
    return true;
}

HRESULT CRowStore::BeginRow(ULONG cbFixed) {
    m_cbRow = 0;
    m_bBuilding = false;
    if (!Grow(cbFixed)) return E_OUTOFMEMORY;
    std::memset(RowData(), 0, cbFixed);
    m_cbRow = cbFixed;
    m_bBuilding = true;
    return S_OK;
}

BYTE* CRowStore::ReserveText(size_t cbMax) {
    if (!m_bBuilding || cbMax >= std::numeric_limits<ULONG>::max() || !Grow(cbMax + 1)) return nullptr;
    return RowData() + m_cbRow;
}

void CRowStore::CommitText(DBBYTEOFFSET ibSlot, size_t cbText) {
    BYTE* pRow = RowData();
    CTextSlot slot = {static_cast<ULONG>(m_cbRow), static_cast<ULONG>(cbText)};
    std::memcpy(pRow + ibSlot, &slot, sizeof(slot));
    pRow[m_cbRow + cbText] = 0;
    m_cbRow += cbText + 1;
}

HRESULT CRowStore::SetNull(DBORDINAL iOrdinal) {
    if (!m_bBuilding || !m_bNullFlags) return E_UNEXPECTED;
    if (m_ibNullFlags + iOrdinal >= m_cbRow) return E_INVALIDARG;
    RowData()[m_ibNullFlags + iOrdinal] = 1;
    return S_OK;
}

HRESULT CRowStore::EndRow() {
    if (!m_bBuilding) return E_UNEXPECTED;
    m_bBuilding = false;
    try {
        m_rows.push_back(RowData());
    } catch (const std::bad_alloc&) {
        m_cbRow = 0;
        return E_OUTOFMEMORY;
    }
    // The next row starts on an 8-byte boundary, as a block of its own would.
    size_t ibNext = (m_ibRow + m_cbRow + 7) & ~size_t(7);
    m_ibRow = ibNext < m_cbChunk ? ibNext : m_cbChunk;
    m_cbRow = 0;
    return S_OK;
}
