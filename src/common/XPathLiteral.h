// XPathLiteral.h - text as an XPath 1.0 string literal.
//
// XPath has no escape inside a literal, so text that holds an apostrophe
// cannot stand between apostrophes. Such text is written as a concat() of
// its pieces, each apostrophe as "'" in double quotes:
//
//   abc     ->  'abc'
//   it's    ->  concat('', 'it', "'", 's')
//
// The result is plain XPath; a caller that writes it into an XML attribute
// escapes it for the attribute's quote. Header-only, so the stylesheet
// writer and the data source both use it.
#pragma once

#include <comrt.h>

#include <string>
#include <string_view>

inline OleString XPathLiteral(OleStringView text) {
    if (text.find(OLECHR('\'')) == OleStringView::npos) {
        OleString out;
        out.reserve(text.size() + 2);
        out += OLECHR('\'');
        out += text;
        out += OLECHR('\'');
        return out;
    }
    OleString out = OLESTR("concat(''");
    size_t start = 0;
    for (;;) {
        size_t quote = text.find(OLECHR('\''), start);
        size_t end = quote == OleStringView::npos ? text.size() : quote;
        if (end > start) {
            out += OLESTR(", '");
            out += text.substr(start, end - start);
            out += OLECHR('\'');
        }
        if (quote == OleStringView::npos) break;
        out += OLESTR(", \"'\"");
        start = quote + 1;
    }
    out += OLECHR(')');
    return out;
}
