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

// Appends a zero-terminated UTF-16 text (null counts as empty) unchanged.
inline void Append(CText& strText, LPCOLESTR psz) {
    if (psz) strText.append(psz);
}

// Appends text for an attribute value delimited by chQuote ('"' or '\'').
inline void AppendEscaped(CText& strText, LPCOLESTR psz, OLECHAR chQuote) {
    if (!psz) return;
    for (; *psz; ++psz) {
        switch (*psz) {
        case u'&': strText.append(u"&amp;"); break;
        case u'<': strText.append(u"&lt;"); break;
        case u'\t': strText.append(u"&#9;"); break;
        case u'\n': strText.append(u"&#10;"); break;
        case u'\r': strText.append(u"&#13;"); break;
        case u'"':
            if (chQuote == u'"') strText.append(u"&quot;");
            else strText.push_back(*psz);
            break;
        case u'\'':
            if (chQuote == u'\'') strText.append(u"&apos;");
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
        sz[--i] = static_cast<OLECHAR>(u'0' + u % 10);
        u /= 10;
    } while (u);
    if (n < 0) sz[--i] = u'-';
    strText.append(sz + i, 16 - i);
}

using ::SameText;

}  // namespace xslt
