// XsltText.h - writing names, paths and literals into the stylesheet's text.
//
// Everything the generator copies into an attribute value (table names,
// column names, namespace URIs, hint paths, the "XML Root" pattern, literals
// of a condition) goes through AppendEscaped, so that no text taken from the
// query, the document or a property can end the attribute, open markup or
// bring in an instruction of its own. Line ends and tabs are written as
// character references because an XML parser would otherwise turn them into
// blanks inside an attribute value, changing a literal that holds them.
#pragma once

#include "binding/BoundSelect.h"
#include "query/XMLQuery.h"

namespace xslt {

using CText = CXMLQuery::CStylesheetText;

// Appends text for an attribute value delimited by chQuote ('"' or '\'').
inline void AppendEscaped(CText& strText, LPCOLESTR psz, OLECHAR chQuote) {
    if (!psz) return;
    for (; *psz; ++psz) {
        switch (*psz) {
        case OLECHR('&'): strText.append(OLESTR("&amp;")); break;
        case OLECHR('<'): strText.append(OLESTR("&lt;")); break;
        case OLECHR('\t'): strText.append(OLESTR("&#9;")); break;
        case OLECHR('\n'): strText.append(OLESTR("&#10;")); break;
        case OLECHR('\r'): strText.append(OLESTR("&#13;")); break;
        case OLECHR('"'):
            if (chQuote == OLECHR('"')) strText.append(OLESTR("&quot;"));
            else strText.push_back(*psz);
            break;
        case OLECHR('\''):
            if (chQuote == OLECHR('\'')) strText.append(OLESTR("&apos;"));
            else strText.push_back(*psz);
            break;
        default: strText.push_back(*psz); break;
        }
    }
}

// Appends n in decimal.
inline void AppendNumber(CText& strText, LONG n) {
    OLECHAR sz[16];
    int i = 16;
    unsigned long u = n < 0 ? 0UL - static_cast<unsigned long>(n) : static_cast<unsigned long>(n);
    do {
        sz[--i] = static_cast<OLECHAR>(OLECHR('0') + u % 10);
        u /= 10;
    } while (u);
    if (n < 0) sz[--i] = OLECHR('-');
    strText.append(sz + i, 16 - i);
}

// Appends n in decimal.
inline void AppendDecimal(CText& strText, uint64_t n) { OleAppendDecimal(strText, n); }

using ::SameText;

}  // namespace xslt
