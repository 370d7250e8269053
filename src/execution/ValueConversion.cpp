// ValueConversion.cpp - the conversion rules of the result reader.
//
// Integers read as wcstol does with base 10 (white space, sign, digits up to
// the first other character, clamped to the type's range). Doubles read as
// wcstod does with "." as the decimal point, whatever the process locale.
// Booleans are true for a text that begins with "t" or "1". Dates and
// timestamps read their fields as swscanf reads "%04d-%02d-%02dT%02d:%02d:%02d"
// and stop at the first mismatch, keeping 1970-01-01 00:00:00 for the rest;
// the digits after the seconds' point are a fraction, scaled to billionths.
// Text goes to the ANSI code page and keeps at most the slot size less one
// bytes, cut back to a whole character.
#include "execution/ValueConversion.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {

// The white space that the C library's readers skip.
bool IsSpace(OLECHAR ch) { return ch == u' ' || (ch >= u'\t' && ch <= u'\r'); }
bool IsDigit(OLECHAR ch) { return ch >= u'0' && ch <= u'9'; }

// A cursor over the value's text; the text may stop early at a zero unit.
struct CCursor {
    LPCOLESTR p;
    LPCOLESTR end;
    OLECHAR Peek() const { return p < end ? *p : 0; }
    void SkipSpace() {
        while (p < end && IsSpace(*p)) ++p;
    }
    bool Match(OLECHAR ch) {
        if (Peek() != ch || ch == 0) return false;
        ++p;
        return true;
    }
    // ASCII letters compared without regard to case.
    bool MatchWord(const char* pszLower) {
        LPCOLESTR q = p;
        for (; *pszLower; ++pszLower, ++q) {
            OLECHAR ch = q < end ? *q : 0;
            if (ch >= u'A' && ch <= u'Z') ch = static_cast<OLECHAR>(ch - u'A' + u'a');
            if (ch != static_cast<OLECHAR>(*pszLower)) return false;
        }
        p = q;
        return true;
    }
};

template <class T>
T ReadInteger(CCursor c) {
    using U = std::make_unsigned_t<T>;
    c.SkipSpace();
    bool bNegative = false;
    if (c.Peek() == u'-' || c.Peek() == u'+') {
        bNegative = c.Peek() == u'-';
        ++c.p;
    }
    // The magnitude allowed: max for positive numbers, max + 1 for negative ones.
    const U uLimit = bNegative ? static_cast<U>(std::numeric_limits<T>::max()) + 1u
                               : static_cast<U>(std::numeric_limits<T>::max());
    U u = 0;
    bool bOverflow = false;
    for (; IsDigit(c.Peek()); ++c.p) {
        U digit = static_cast<U>(c.Peek() - u'0');
        if (bOverflow || u > (uLimit - digit) / 10u) bOverflow = true;
        else u = u * 10u + digit;
    }
    if (bOverflow) return bNegative ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    if (bNegative) return u == uLimit ? std::numeric_limits<T>::min() : -static_cast<T>(u);
    return static_cast<T>(u);
}

// The magnitude of a decimal number in powers of ten, roughly: enough to
// tell an overflow from an underflow when the value is out of range.
long DecimalMagnitude(const char* psz, const char* pszEnd) {
    long nLead = 0;  // digits before the point, after leading zeros
    long nZeros = 0; // zeros right after the point when the integer part is zero
    bool bNonZero = false, bPoint = false;
    const char* p = psz;
    for (; p < pszEnd && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            bPoint = true;
        } else if (!bPoint) {
            if (*p != '0' || bNonZero) bNonZero = true, ++nLead;
        } else if (!bNonZero) {
            if (*p == '0') ++nZeros;
            else bNonZero = true;
        }
    }
    long nExponent = 0;
    if (p < pszEnd) std::from_chars(p + 1 + (p[1] == '+'), pszEnd, nExponent);
    return (nLead > 0 ? nLead : -nZeros) + nExponent;
}

double ReadDouble(CCursor c, std::vector<char>& buffer) {
    c.SkipSpace();
    bool bNegative = false;
    if (c.Peek() == u'-' || c.Peek() == u'+') {
        bNegative = c.Peek() == u'-';
        ++c.p;
    }
    double dSign = bNegative ? -1.0 : 1.0;
    if (c.MatchWord("inf")) return dSign * std::numeric_limits<double>::infinity();
    if (c.MatchWord("nan")) return std::numeric_limits<double>::quiet_NaN();

    // The longest prefix of the form digits [. digits] [e [sign] digits],
    // found first and then copied as 8-bit text in one go.
    LPCOLESTR pszStart = c.p;
    size_t cDigits = 0;
    for (; IsDigit(c.Peek()); ++c.p) ++cDigits;
    if (c.Peek() == u'.') {
        ++c.p;
        for (; IsDigit(c.Peek()); ++c.p) ++cDigits;
    }
    if (cDigits == 0) return 0.0;
    if (c.Peek() == u'e' || c.Peek() == u'E') {
        CCursor e = c;
        ++e.p;
        if (e.Peek() == u'-' || e.Peek() == u'+') ++e.p;
        if (IsDigit(e.Peek())) {
            for (; IsDigit(e.Peek()); ++e.p) {
            }
            c = e;
        }
    }
    size_t cch = static_cast<size_t>(c.p - pszStart);
    if (buffer.size() < cch) buffer.resize(cch);
    for (size_t i = 0; i < cch; ++i) buffer[i] = static_cast<char>(pszStart[i]);
    const char* psz = buffer.data();
    const char* pszEnd = psz + cch;
    double d = 0.0;
    auto result = std::from_chars(psz, pszEnd, d, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        d = DecimalMagnitude(psz, pszEnd) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return dSign * d;
}

float ToSingle(double d) {
    // Values past the largest float round to it or to infinity, as the
    // hardware would; the language leaves such a conversion undefined.
    constexpr double dMax = std::numeric_limits<float>::max();
    constexpr double dHalfway = dMax + 0x1p103;  // half a unit beyond the largest float
    if (std::isfinite(d) && std::fabs(d) > dMax) {
        if (std::fabs(d) >= dHalfway) return static_cast<float>(std::copysign(INFINITY, d));
        return static_cast<float>(std::copysign(dMax, d));
    }
    return static_cast<float>(d);
}

// One "%0Nd" field of the date patterns: white space skipped, then at most
// nWidth characters of sign and digits. False when no digit is there.
bool ReadField(CCursor& c, int nWidth, int& nValue) {
    c.SkipSpace();
    int n = 0;
    bool bNegative = false;
    if (c.Peek() == u'-' || c.Peek() == u'+') {
        bNegative = c.Peek() == u'-';
        ++c.p;
        ++n;
    }
    int nDigits = 0, v = 0;
    for (; n < nWidth && IsDigit(c.Peek()); ++n, ++nDigits, ++c.p) v = v * 10 + (c.Peek() - u'0');
    if (nDigits == 0) return false;
    nValue = bNegative ? -v : v;
    return true;
}

// The digits after the seconds' point, in billionths of a second.
bool ReadFraction(CCursor& c, ULONG& ulFraction) {
    c.SkipSpace();
    c.Match(u'+');
    if (!IsDigit(c.Peek())) return false;
    ULONG v = 0;
    int nDigits = 0;
    for (; IsDigit(c.Peek()); ++c.p) {
        if (nDigits < 9) v = v * 10 + static_cast<ULONG>(c.Peek() - u'0'), ++nDigits;
    }
    for (; nDigits < 9; ++nDigits) v *= 10;
    ulFraction = v;
    return true;
}

DBTIMESTAMP ReadTimestamp(CCursor c, bool bTime) {
    int rg[6] = {1970, 1, 1, 0, 0, 0};
    ULONG ulFraction = 0;
    static const int s_rgWidth[6] = {4, 2, 2, 2, 2, 2};
    static const OLECHAR s_rgSeparator[6] = {u'-', u'-', u'T', u':', u':', u'.'};
    int cFields = bTime ? 6 : 3;
    for (int i = 0; i < cFields; ++i) {
        if (!ReadField(c, s_rgWidth[i], rg[i])) break;
        if (i + 1 == cFields) {
            if (bTime && c.Match(u'.')) ReadFraction(c, ulFraction);
            break;
        }
        if (!c.Match(s_rgSeparator[i])) break;
    }
    DBTIMESTAMP ts;
    ts.year = static_cast<SHORT>(rg[0]);
    ts.month = static_cast<USHORT>(rg[1]);
    ts.day = static_cast<USHORT>(rg[2]);
    ts.hour = static_cast<USHORT>(rg[3]);
    ts.minute = static_cast<USHORT>(rg[4]);
    ts.second = static_cast<USHORT>(rg[5]);
    ts.fraction = ulFraction;
    return ts;
}

template <class T>
void Store(BYTE* pSlot, DBLENGTH ulColumnSize, const T& value) {
    if (ulColumnSize >= sizeof(T)) std::memcpy(pSlot, &value, sizeof(T));
}

}  // namespace

void CValueConverter::Convert(DBTYPE wType, DBLENGTH ulColumnSize, LPCOLESTR pszText, size_t cchText, BYTE* pSlot) {
    if (!pszText) cchText = 0;
    CCursor c{pszText, pszText + cchText};
    switch (wType) {
    case DBTYPE_I4:
        Store(pSlot, ulColumnSize, ReadInteger<int32_t>(c));
        break;
    case DBTYPE_I8:
        Store(pSlot, ulColumnSize, ReadInteger<int64_t>(c));
        break;
    case DBTYPE_R8:
        Store(pSlot, ulColumnSize, ReadDouble(c, m_buffer));
        break;
    case DBTYPE_R4:
        Store(pSlot, ulColumnSize, ToSingle(ReadDouble(c, m_buffer)));
        break;
    case DBTYPE_BOOL:
        Store(pSlot, ulColumnSize, (c.Peek() == u't' || c.Peek() == u'1') ? VARIANT_TRUE : VARIANT_FALSE);
        break;
    case DBTYPE_DBDATE: {
        DBTIMESTAMP ts = ReadTimestamp(c, false);
        DBDATE date = {ts.year, ts.month, ts.day};
        Store(pSlot, ulColumnSize, date);
        break;
    }
    case DBTYPE_DBTIMESTAMP:
        Store(pSlot, ulColumnSize, ReadTimestamp(c, true));
        break;
    case DBTYPE_STR:
        ConvertText(ulColumnSize, pszText, cchText, pSlot);
        break;
    default:
        break;
    }
}

size_t CValueConverter::TextBound(DBLENGTH ulColumnSize, size_t cchText) {
    if (ulColumnSize < 2) return 0;
    const DBLENGTH cbKeep = ulColumnSize - 1;
    const size_t cbMost = cchText > std::numeric_limits<size_t>::max() / 3 ? std::numeric_limits<size_t>::max()
                                                                           : cchText * 3;
    return cbKeep < cbMost ? static_cast<size_t>(cbKeep) : cbMost;
}

size_t CValueConverter::ConvertText(DBLENGTH ulColumnSize, LPCOLESTR pszText, size_t cchText, BYTE* pOut) {
    if (ulColumnSize < 2 || !pszText) return 0;  // room for the terminating zero only
    size_t cchEnd = 0;
    while (cchEnd < cchText && pszText[cchEnd]) ++cchEnd;
    // Each unit gives at least one byte, so the first ulColumnSize units
    // (a surrogate pair kept whole) decide what fits.
    size_t cbKeep = static_cast<size_t>(ulColumnSize - 1);
    size_t cch = cchEnd < cbKeep + 1 ? cchEnd : cbKeep + 1;
    if (cch < cchEnd && pszText[cch - 1] >= 0xD800 && pszText[cch - 1] <= 0xDBFF) ++cch;
    if (cch == 0) return 0;
    // ASCII text is the same in the ANSI code page: copied as it is.
    size_t cchAscii = 0;
    while (cchAscii < cch && pszText[cchAscii] < 0x80) ++cchAscii;
    if (cchAscii == cch) {
        size_t n = cch < cbKeep ? cch : cbKeep;
        for (size_t i = 0; i < n; ++i) pOut[i] = static_cast<BYTE>(pszText[i]);
        return n;
    }
    if (m_buffer.size() < cch * 3) m_buffer.resize(cch * 3);
    int cb = ::WideCharToMultiByte(CP_ACP, 0, pszText, static_cast<int>(cch), m_buffer.data(),
                                   static_cast<int>(m_buffer.size()), nullptr, nullptr);
    if (cb <= 0) return 0;
    size_t n = static_cast<size_t>(cb) < cbKeep ? static_cast<size_t>(cb) : cbKeep;
    // Cut back to the start of a character: never keep part of one.
    while (n > 0 && n < static_cast<size_t>(cb) && (static_cast<BYTE>(m_buffer[n]) & 0xC0) == 0x80) --n;
    std::memcpy(pOut, m_buffer.data(), n);
    return n;
}
