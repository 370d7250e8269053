// ValueShape.h - what a text value looks like: an integer, a decimal number,
// an ISO 8601 date or date-time, or other text.
//
// The binder reads the shapes of a column's values to give a column the
// document declares no type for a number or date type, and the stylesheet
// writer reads the shape of a literal to compare it with a date column as a
// date. The shapes are the ones XPath and the result reader read the same
// way: XPath's number() takes digits with one optional point and a leading
// minus (no plus, no exponent), so a value that sorts as a number in the
// stylesheet also converts to one in the rowset.
#pragma once

#include "common/OleText.h"

#include <cstddef>

enum class ValueShape {
    Empty,     // nothing but blanks: decides no type
    Integer,   // -?(0|[1-9][0-9]*), at most 18 digits: always within a signed 64-bit integer
    Decimal,   // -?(0|[1-9][0-9]*)?.[0-9]+
    Date,      // YYYY-MM-DD
    DateTime,  // YYYY-MM-DDThh:mm:ss[.f...] with an optional Z or +hh:mm / -hh:mm
    Text,      // anything else
};

namespace value_shape_detail {

inline bool IsBlank(OLECHAR ch) {
    return ch == OLECHR(' ') || ch == OLECHR('\t') || ch == OLECHR('\n') || ch == OLECHR('\r');
}
inline bool IsDigit(OLECHAR ch) { return ch >= OLECHR('0') && ch <= OLECHR('9'); }

// Whether the n characters at p are digits.
inline bool Digits(const OLECHAR* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!IsDigit(p[i])) return false;
    return true;
}

inline int Two(const OLECHAR* p) { return (p[0] - OLECHR('0')) * 10 + (p[1] - OLECHR('0')); }

// YYYY-MM-DD at p, with a month and day that can be.
inline bool IsDateAt(const OLECHAR* p, size_t n) {
    if (n < 10 || !Digits(p, 4) || p[4] != OLECHR('-') || !Digits(p + 5, 2) || p[7] != OLECHR('-') ||
        !Digits(p + 8, 2))
        return false;
    const int month = Two(p + 5), day = Two(p + 8);
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// hh:mm at p, within a day.
inline bool IsClockAt(const OLECHAR* p, size_t n, int maxFirst) {
    return n >= 5 && Digits(p, 2) && p[2] == OLECHR(':') && Digits(p + 3, 2) && Two(p) <= maxFirst && Two(p + 3) <= 59;
}

}  // namespace value_shape_detail

// The shape of a value; blanks around it are not part of it.
inline ValueShape ShapeOfValue(OleStringView value) {
    using namespace value_shape_detail;
    size_t begin = 0, end = value.size();
    while (begin < end && IsBlank(value[begin])) ++begin;
    while (end > begin && IsBlank(value[end - 1])) --end;
    if (begin == end) return ValueShape::Empty;
    const OLECHAR* p = value.data() + begin;
    const size_t n = end - begin;

    if (IsDateAt(p, n)) {
        if (n == 10) return ValueShape::Date;
        if (p[10] != OLECHR('T') || !IsClockAt(p + 11, n - 11, 23)) return ValueShape::Text;
        // The seconds are required, so every date-time has its digits at the
        // same places and the stylesheet can compare it as one number.
        size_t i = 16;
        if (i + 3 > n || p[i] != OLECHR(':') || !Digits(p + i + 1, 2) || Two(p + i + 1) > 60) return ValueShape::Text;
        i += 3;
        if (i < n && p[i] == OLECHR('.')) {
            size_t start = ++i;
            while (i < n && IsDigit(p[i])) ++i;
            if (i == start) return ValueShape::Text;
        }
        if (i < n && p[i] == OLECHR('Z')) ++i;
        else if (i < n && (p[i] == OLECHR('+') || p[i] == OLECHR('-'))) {
            if (!IsClockAt(p + i + 1, n - i - 1, 14)) return ValueShape::Text;
            i += 6;
        }
        return i == n ? ValueShape::DateTime : ValueShape::Text;
    }

    size_t i = p[0] == OLECHR('-') ? 1 : 0;
    size_t start = i;
    while (i < n && IsDigit(p[i])) ++i;
    const size_t cInteger = i - start;
    // A leading zero marks a code ("007", "0123"), not a number.
    if (cInteger > 1 && p[start] == OLECHR('0')) return ValueShape::Text;
    if (i == n) return cInteger >= 1 && cInteger <= 18 ? ValueShape::Integer : ValueShape::Text;
    if (p[i] != OLECHR('.')) return ValueShape::Text;
    size_t fraction = ++i;
    while (i < n && IsDigit(p[i])) ++i;
    return i == n && i > fraction ? ValueShape::Decimal : ValueShape::Text;
}

// The shape of a column whose values so far had the shape a, after one of
// shape b: blanks decide nothing, integers among decimals are decimals, and
// any other mix is text.
inline ValueShape MergeShapes(ValueShape a, ValueShape b) {
    if (a == ValueShape::Empty) return b;
    if (b == ValueShape::Empty || a == b) return a;
    if ((a == ValueShape::Integer && b == ValueShape::Decimal) || (a == ValueShape::Decimal && b == ValueShape::Integer))
        return ValueShape::Decimal;
    return ValueShape::Text;
}

// The digits of a date or date-time value of that shape as one decimal
// number, year first: YYYYMMDD for a date, YYYYMMDDhhmmss for a date-time
// (a fraction and a zone are not part of it). Empty for another shape.
inline OleString DateDigits(OleStringView value) {
    using namespace value_shape_detail;
    const ValueShape eShape = ShapeOfValue(value);
    OleString digits;
    if (eShape != ValueShape::Date && eShape != ValueShape::DateTime) return digits;
    size_t begin = 0;
    while (IsBlank(value[begin])) ++begin;
    static const size_t kPlaces[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};
    const size_t cPlaces = eShape == ValueShape::Date ? 8 : 14;
    for (size_t i = 0; i < cPlaces; ++i) digits.push_back(value[begin + kPlaces[i]]);
    return digits;
}
