// ColumnsRowset.cpp - rows of the COLUMNS schema rowset from a rowset's
// column information.
#include "binding/ColumnsRowset.h"

#include "binding/BoundSelect.h"

#include <iterator>

namespace {

// The GUID of a column id whose kind carries one, else GUID_NULL.
GUID ColumnGuid(const DBID& id) {
    switch (id.eKind) {
    case DBKIND_GUID_NAME:
    case DBKIND_GUID_PROPID:
    case DBKIND_GUID:
        return id.uGuid.guid;
    case DBKIND_PGUID_NAME:
    case DBKIND_PGUID_PROPID:
        return id.uGuid.pguid ? *id.uGuid.pguid : GUID_NULL;
    default:
        return GUID_NULL;
    }
}

// The property id of a column id whose kind carries one, else 0.
ULONG ColumnPropId(const DBID& id) {
    switch (id.eKind) {
    case DBKIND_GUID_PROPID:
    case DBKIND_PGUID_PROPID:
    case DBKIND_PROPID:
        return id.uName.ulPropid;
    default:
        return 0;
    }
}

}  // namespace

HRESULT AddColumnRows(LPCOLESTR pszTable, DBORDINAL cColumns, const DBCOLUMNINFO* rgInfo,
                      CAtlArray<CCOLUMNSRow>& rgRows) {
    if (cColumns != 0 && rgInfo == nullptr) return E_INVALIDARG;
    if (pszTable == nullptr) pszTable = OLESTR("");
    return RunStageStep([&]() -> HRESULT {
        for (DBORDINAL i = 0; i < cColumns; ++i) {
            const DBCOLUMNINFO& info = rgInfo[i];
            // The bookmark column is known by its flag, not by its name: an
            // attribute or element called Bookmark is a column like any other.
            if (info.dwFlags & DBCOLUMNFLAGS_ISBOOKMARK) continue;
            LPCOLESTR pszName = info.pwszName ? info.pwszName : OLESTR("");
            CCOLUMNSRow row;
            AtlCopyText(row.m_szTableName, std::size(row.m_szTableName), pszTable);
            AtlCopyText(row.m_szColumnName, std::size(row.m_szColumnName), pszName);
            row.m_guidColumn = ColumnGuid(info.columnid);
            row.m_ulColumnPropID = ColumnPropId(info.columnid);
            row.m_ulOrdinalPosition = static_cast<ULONG>(info.iOrdinal);
            row.m_ulColumnFlags = info.dwFlags;
            row.m_bIsNullable = (info.dwFlags & DBCOLUMNFLAGS_ISNULLABLE) ? VARIANT_TRUE : VARIANT_FALSE;
            row.m_nDataType = info.wType;
            // The column size for every type, not only strings.
            row.m_ulCharMaxLength = static_cast<ULONG>(info.ulColumnSize);
            // Precision and scale are unsigned bytes: 255 (none) stays 255.
            row.m_nNumericPrecision = static_cast<USHORT>(info.bPrecision);
            row.m_nNumericScale = static_cast<SHORT>(info.bScale);
            AtlCopyText(row.m_szDescription, std::size(row.m_szDescription), pszName);
            rgRows.Add(row);
        }
        return S_OK;
    });
}
