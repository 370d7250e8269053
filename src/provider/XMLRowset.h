// XMLRowset.h - the rowset of a query.
//
// A command's Execute or a session's OpenRowset makes one CXMLRowset, gives
// it its statement text and runs Execute once; after that the whole result
// is in memory (the column list, the row records and, with bookmarks, the
// bookmark table) and nothing in the rowset changes any more. The rowset is
// read-only and never refreshed.
//
// The object is at the same time the engine's state: CXMLQuery holds the
// query records and the rows, and the framework's rowset templates read the
// rows and bookmarks from it. The rowset supplies the two hooks the engine
// needs (the data source behind its creator, and its own property values),
// the column-information function the templates read, its own GetData over
// the values of the row store, and the statement that OpenRowset runs.
#pragma once

#include <atlbase.h>
#include <atlcom.h>
#include <atldb.h>
#include <comrt.h>
#include <oledb.h>

#include "provider/XMLCommand.h"
#include "query/XMLQuery.h"

// The framework's rowset with bookmark functions (IRowsetLocate over
// the row store's bookmarks) and plain row handles.
class CXMLRowset : public CRowsetImpl<CXMLRowset, CRowStore, CXMLCommand, CRowStore, CSimpleRow,
                                      IRowsetLocateImpl<CXMLRowset, IRowsetLocate, CSimpleRow>>,
                   public CXMLQuery {
public:
    typedef CRowsetImpl<CXMLRowset, CRowStore, CXMLCommand, CRowStore, CSimpleRow,
                        IRowsetLocateImpl<CXMLRowset, IRowsetLocate, CSimpleRow>>
        _MyRowsetClass;

    // IRowsetLocate is offered whether bookmarks are on or not; with them
    // off it refuses every bookmark.
    BEGIN_COM_MAP(CXMLRowset)
    COM_INTERFACE_ENTRY_IID(IID_IRowsetLocate, IRowsetLocate)
    COM_INTERFACE_ENTRY_CHAIN(_MyRowsetClass)
    END_COM_MAP()

    CXMLRowset() = default;
    // Frees the column list, then the catalogue, the tables and the
    // namespaces, before the rows, the bookmarks and the framework's
    // members go: the column list points into the catalogue's strings.
    ~CXMLRowset();

    // The rowset's columns in output order, as the query produced them.
    static ATLCOLUMNINFO* GetColumnInfo(CXMLRowset* pv, DBORDINAL* pcColumns);

    // The statement OpenRowset runs: every column of the one table named by
    // pTableID (DBKIND_NAME), under a condition no row meets, so the
    // rowset has the table's columns and no rows. Any other table id leaves
    // the text empty.
    HRESULT GetCommandFromID(DBID* pTableID, DBID* pIndexID);

    // Engine hooks: the data source behind the rowset's creator (a session
    // or a command), and the rowset's own property values.
    HRESULT GetPrivateData(IPrivateData** ppPrivateData) override;
    HRESULT GetRowsetProperty(REFGUID guidPropSet, DBPROPID dwPropId, VARIANT* pVar) override;

    // IRowset: one binding after the other, each value converted from the
    // column's type in the row store to the binding's type.
    STDMETHOD(GetData)(HROW hRow, HACCESSOR hAccessor, void* pData) override;

    // IRowsetLocate: without bookmarks every bookmark is refused with
    // DB_E_BADBOOKMARK; with them the framework's.
    STDMETHOD(GetRowsByBookmark)(HCHAPTER hReserved, DBCOUNTITEM cRows, const DBBKMARK rgcbBookmarks[],
                                 const BYTE* rgpBookmarks[], HROW rghRows[], DBROWSTATUS rgRowStatus[]) override;
    STDMETHOD(Hash)(HCHAPTER hReserved, DBBKMARK cBookmarks, const DBBKMARK rgcbBookmarks[],
                    const BYTE* rgpBookmarks[], DBHASHVALUE rgHashedValues[], DBROWSTATUS rgBookmarkStatus[]) override;
};
