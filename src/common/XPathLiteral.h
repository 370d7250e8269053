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

inline std::u16string XPathLiteral(std::u16string_view text) {
    if (text.find(u'\'') == std::u16string_view::npos) {
        std::u16string out;
        out.reserve(text.size() + 2);
        out += u'\'';
        out += text;
        out += u'\'';
        return out;
    }
    std::u16string out = u"concat(''";
    size_t start = 0;
    for (;;) {
        size_t quote = text.find(u'\'', start);
        size_t end = quote == std::u16string_view::npos ? text.size() : quote;
        if (end > start) {
            out += u", '";
            out += text.substr(start, end - start);
            out += u'\'';
        }
        if (quote == std::u16string_view::npos) break;
        out += u", \"'\"";
        start = quote + 1;
    }
    out += u')';
    return out;
}
