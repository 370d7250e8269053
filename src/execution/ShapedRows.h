// ShapedRows.h - what the row reader does to the stylesheet's rows before
// they are stored: groups and aggregates, HAVING, the groups' order,
// DISTINCT, and a limit the stylesheet could not apply (ShapedRows.cpp).
#pragma once

#include "binding/BoundSelect.h"

#include <vector>

struct IXMLDOMNodeList;

// One value of a row as text; a NULL has no text.
struct CCell {
    bool m_bNull = false;
    OleString m_text;
};
using CCellRow = std::vector<CCell>;

// The type of one output column, as the rows are stored.
struct CCellType {
    DBTYPE m_wType = DBTYPE_STR;
    DBLENGTH m_ulColumnSize = 0;
};

// Reads every Result element of pResults and gives the plan's output rows,
// one cell per entry of types, in the order they are to be stored. A
// Result with fewer values than the plan's layout is E_FAIL.
HRESULT ShapeRows(const CBoundSelect& plan, IXMLDOMNodeList* pResults, const std::vector<CCellType>& types,
                  std::vector<CCellRow>& rows);
