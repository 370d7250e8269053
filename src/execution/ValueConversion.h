// ValueConversion.h - the text of a result value into its column's slot.
//
// The transformation gives every value as text; the result reader turns it
// into the column's OLE DB type once, when the rows are read, so the rowset
// serves fixed binary values afterwards. Malformed text is no error: numbers
// are read as far as they go, dates keep the defaults of the fields that
// cannot be read, and a type without a rule leaves the slot zero.
#pragma once

#include <comrt.h>
#include <oledb.h>

#include <vector>

class CValueConverter {
public:
    // Writes the value of the cchText units at pszText into pSlot, which
    // holds ulColumnSize zero bytes. A slot smaller than its type's value is
    // left alone.
    void Convert(DBTYPE wType, DBLENGTH ulColumnSize, LPCOLESTR pszText, size_t cchText, BYTE* pSlot);

    // A DBTYPE_STR value by itself: writes the bytes a slot of ulColumnSize
    // would hold, without the terminator, and returns their count. pOut has
    // room for TextBound(ulColumnSize, cchText) bytes.
    size_t ConvertText(DBLENGTH ulColumnSize, LPCOLESTR pszText, size_t cchText, BYTE* pOut);
    // The most bytes ConvertText writes: a slot keeps ulColumnSize less one
    // bytes, and a unit never gives more than three.
    static size_t TextBound(DBLENGTH ulColumnSize, size_t cchText);

private:
    std::vector<char> m_buffer;  // reused for every value: no allocation per value once grown
};
