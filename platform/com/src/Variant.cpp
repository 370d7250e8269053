// Variant.cpp - VARIANT lifetime, copies and type changes.
//
// Conversions go through one of three intermediate numbers: an exact
// integer, a double, or an exact decimal held as a digit string with a
// power of ten. Decimal text, CY and DECIMAL stay exact that way, so
// "9223372036854775807" reaches VT_I8 unchanged and 2.5 rounds to 2 the way
// OLE Automation rounds (half to even). Text is read and written in the US
// English form whatever the locale: '.' as decimal point, ',' grouping.
#include "ComrtInternal.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

// 128 bits hold the signed and the unsigned 64-bit ranges in one type, as well as the 96-bit
// mantissa of a DECIMAL. They also leave headroom for steps such as hi + 1 in ToInteger or a
// 64-bit value times 10000 in StoreNumber.
typedef __int128 int128;
typedef unsigned __int128 uint128;

constexpr double kMinDate = -657434.0;   // 1 January 100
constexpr double kMaxDate = 2958466.0;   // 1 January 10000, exclusive
constexpr int kEpochOffset = 25569;      // days from 30 December 1899 to 1 January 1970

// Accepts by-value tags only. A tag that still carries a flag bit such as VT_ARRAY or VT_BYREF
// matches no case and is refused, and so is a bare VT_VARIANT. VariantChangeTypeEx also uses this
// test for the target type, so a conversion cannot be asked to produce a reference.
bool IsBaseType(VARTYPE vt) {
    switch (vt) {
        case VT_EMPTY: case VT_NULL: case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_UI1: case VT_UI2:
        case VT_UI4: case VT_UI8: case VT_INT: case VT_UINT: case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
        case VT_BSTR: case VT_BOOL: case VT_DECIMAL: case VT_UNKNOWN: case VT_DISPATCH: case VT_ERROR:
            return true;
        default:
            return false;
    }
}

// Whether a VARIANT may carry this type tag at all.
bool IsValidType(VARTYPE vt) {
    if (vt & VT_BYREF) {
        // Just the VT_BYREF bit is removed, so another flag left in the tag makes IsBaseType fail.
        // VT_VARIANT is legal here although it is not a base type, while references to VT_EMPTY or
        // VT_NULL are refused because there is no value to point at.
        VARTYPE base = vt & ~VT_BYREF;
        return base == VT_VARIANT || (IsBaseType(base) && base != VT_EMPTY && base != VT_NULL);
    }
    return IsBaseType(vt);
}

// A by-value view of what a by-reference VARIANT points at; owns nothing.
bool ReadThrough(const VARIANT* pSrc, VARIANT* pView) {
    if (!(pSrc->vt & VT_BYREF)) {
        *pView = *pSrc;
        return true;
    }
    VARTYPE base = pSrc->vt & ~VT_BYREF;
    if (!pSrc->byref) return false;
    VariantInit(pView);
    switch (base) {
        case VT_VARIANT: {
            const VARIANT* pInner = pSrc->pvarVal;
            // A reference to a reference to a VARIANT is not allowed.
            if (pInner->vt == (VT_VARIANT | VT_BYREF)) return false;
            // The inner VARIANT may itself be a reference to a plain type, such as VT_I4 |
            // VT_BYREF, so it is read through once more. The check above rules out a second
            // VT_VARIANT reference, which limits the recursion to this one extra level.
            return ReadThrough(pInner, pView);
        }
        case VT_DECIMAL:
            pView->decVal = *pSrc->pdecVal;
            break;
        // Types of equal width share one case, since copying the raw bits is enough and the tag
        // assigned at the end decides how they are read. A VT_I1 holding -1 travels as the byte
        // 255 and is seen as -1 again through cVal.
        case VT_I1: case VT_UI1: pView->bVal = *pSrc->pbVal; break;
        case VT_I2: case VT_UI2: case VT_BOOL: pView->iVal = *pSrc->piVal; break;
        case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: pView->lVal = *pSrc->plVal; break;
        case VT_R4: pView->fltVal = *pSrc->pfltVal; break;
        case VT_I8: case VT_UI8: case VT_CY: pView->llVal = *pSrc->pllVal; break;
        case VT_R8: case VT_DATE: pView->dblVal = *pSrc->pdblVal; break;
        case VT_BSTR: pView->bstrVal = *pSrc->pbstrVal; break;
        case VT_UNKNOWN: case VT_DISPATCH: pView->punkVal = *pSrc->ppunkVal; break;
        default: return false;
    }
    // The tag has to be written last: storing decVal covers the whole VARIANT, including the bytes
    // of vt, so a tag set before the switch would be lost for VT_DECIMAL.
    pView->vt = base;
    return true;
}

// Copies a by-value VARIANT, duplicating its string and adding a reference
// to its object. The destination holds nothing before.
HRESULT CopyValue(VARIANT* pDest, const VARIANT* pSrc) {
    *pDest = *pSrc;
    if (pSrc->vt == VT_BSTR && pSrc->bstrVal) {
        // The copy goes by byte length, so embedded null characters and an odd trailing byte
        // survive. The structure copy above left the source's pointer in the destination, and
        // replacing it here keeps the two from freeing the same string.
        pDest->bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(pSrc->bstrVal), SysStringByteLen(pSrc->bstrVal));
        if (!pDest->bstrVal) {
            pDest->vt = VT_EMPTY;
            return E_OUTOFMEMORY;
        }
    } else if ((pSrc->vt == VT_UNKNOWN || pSrc->vt == VT_DISPATCH) && pSrc->punkVal) {
        // Both VARIANTs now hold the same pointer, so the extra reference pays for the Release
        // that VariantClear will make on the copy. By-reference tags match neither branch, hence
        // only their pointer is copied and no ownership is taken.
        pSrc->punkVal->AddRef();
    }
    return S_OK;
}

// ------------------------------------------------------------ numbers

// An intermediate number. kDec is exact: value = ±digits × 10^exp10, with
// digits free of leading zeros ("" is zero); trailing zeros are kept since
// they carry a DECIMAL's scale.
struct CNumber {
    // The kind says which fields count: i for kInt, d for kReal, and neg, digits and exp10 for
    // kDec. A default-constructed number is the integer zero, which NumberOf relies on when it
    // fills in just i.
    enum Kind { kInt, kReal, kDec } kind = kInt;
    int128 i = 0;
    double d = 0;
    bool neg = false;
    std::string digits;
    int exp10 = 0;
};

// Digits come out lowest first and are reversed at the end. Zero gives an empty string, not "0",
// as CNumber requires; callers that print must handle that case themselves.
std::string DigitsOf(uint128 v) {
    if (v == 0) return std::string();
    std::string s;
    while (v) {
        s.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    }
    return std::string(s.rbegin(), s.rend());
}

CNumber MakeDec(bool neg, uint128 mantissa, int exp10) {
    CNumber n;
    n.kind = CNumber::kDec;
    // The sign is dropped for a zero mantissa, so a negative zero does not arise from a CY or
    // DECIMAL source.
    n.neg = neg && mantissa != 0;
    n.digits = DigitsOf(mantissa);
    n.exp10 = exp10;
    return n;
}

// ±digits × 10^(exp10 + scale) rounded half to even; nullopt when it does
// not fit 38 digits.
std::optional<int128> RoundToScale(const CNumber& n, int scale) {
    // Works on the digit string, so no binary rounding creeps in. For "2.5" at scale 0 the digits
    // are "25" and e is -1: keep is 1, v becomes 2, the first dropped digit is 5 with nothing
    // after it, and 2 is even, so the result is 2. "3.5" gives 4, and "2.51" gives 3 because of
    // the nonzero rest.
    const std::string& digits = n.digits;
    long e = static_cast<long>(n.exp10) + scale;
    int128 v = 0;
    if (e >= 0) {
        // Zero is answered before the length check, since its exponent has no bearing on the
        // value: "0e50" would otherwise count as 50 digits and be refused.
        if (digits.empty()) return int128(0);
        // The limit of 38 digits keeps v below 10^38, which fits a signed 128-bit integer (about
        // 1.7 × 10^38). That bound is what lets the multiplications below, and the increment after
        // rounding in the other branch, go without overflow checks.
        if (static_cast<long>(digits.size()) + e > 38) return std::nullopt;
        for (char c : digits) v = v * 10 + (c - '0');
        for (long k = 0; k < e; ++k) v *= 10;
    } else {
        long keep = static_cast<long>(digits.size()) + e;  // digits left of the point
        if (keep > 38) return std::nullopt;
        for (long k = 0; k < keep; ++k) v = v * 10 + (digits[k] - '0');
        bool up = false;
        // When keep is negative the value is below 0.1, so v stays 0 and no rounding is tried:
        // "0.04" has digits "4" and keep -1. With keep equal to 0 the first digit decides, so
        // "0.6" becomes 1 while "0.5" becomes 0.
        if (keep >= 0 && keep < static_cast<long>(digits.size())) {
            char first = digits[keep];
            bool rest = false;
            for (size_t k = keep + 1; k < digits.size(); ++k)
                if (digits[k] != '0') rest = true;
            up = first > '5' || (first == '5' && (rest || (v & 1)));
        }
        if (up) ++v;
    }
    return n.neg ? -v : v;
}

double ToDouble(const CNumber& n) {
    switch (n.kind) {
        case CNumber::kInt: return static_cast<double>(n.i);
        case CNumber::kReal: return n.d;
        case CNumber::kDec: {
            if (n.digits.empty()) return 0.0;
            // The text handed to strtod is an integer with an exponent, such as "25e-1". Without a
            // decimal point in it, the C locale's choice of point cannot affect the result. A
            // value too large comes back as infinity, which StoreNumber turns into an overflow
            // error.
            std::string s = n.digits + "e" + std::to_string(n.exp10);
            double d = std::strtod(s.c_str(), nullptr);
            return n.neg ? -d : d;
        }
    }
    return 0.0;
}

bool IsNonZero(const CNumber& n) {
    switch (n.kind) {
        case CNumber::kInt: return n.i != 0;
        case CNumber::kReal: return n.d != 0;
        case CNumber::kDec: return n.digits.find_first_not_of('0') != std::string::npos;
    }
    return false;
}

// An integer in [lo, hi] from any intermediate number, rounded half to even.
HRESULT ToInteger(const CNumber& n, int128 lo, int128 hi, int128* pOut) {
    int128 v = 0;
    switch (n.kind) {
        case CNumber::kInt:
            v = n.i;
            break;
        case CNumber::kReal: {
            if (std::isnan(n.d)) return DISP_E_OVERFLOW;
            // nearbyint follows the current floating-point rounding mode, which by default is half
            // to even, matching RoundToScale: 2.5 becomes 2 and 3.5 becomes 4. Rounding comes
            // before the range test, so 127.4 still fits VT_I1 but 127.5 rounds to 128 and
            // overflows.
            double r = std::nearbyint(n.d);
            // hi + 1 and lo are powers of two (or zero), exact as doubles.
            if (!(r >= static_cast<double>(lo) && r < static_cast<double>(hi + 1))) return DISP_E_OVERFLOW;
            v = static_cast<int128>(r);
            break;
        }
        case CNumber::kDec: {
            auto r = RoundToScale(n, 0);
            if (!r) return DISP_E_OVERFLOW;
            v = *r;
            break;
        }
        default:
            return DISP_E_TYPEMISMATCH;
    }
    // This is the range check proper for the integer and decimal kinds. *pOut is written on
    // success only, so callers that start from 0 still have 0 after a failure.
    if (v < lo || v > hi) return DISP_E_OVERFLOW;
    *pOut = v;
    return S_OK;
}

constexpr uint128 kDecimalLimit = uint128(1) << 96;

HRESULT ToDecimal(const CNumber& n, DECIMAL* pOut);

// 15 significant digits, the precision OLE Automation gives a double.
CNumber DecFromDouble(double d) {
    char buf[64];
    // One digit before the point and 14 after give the 15 digits. For 0.1 the text is
    // "1.00000000000000e-01", the mantissa has 15 digits and exp10 starts at -15; stripping 14
    // zeros leaves "1" with exp10 -1, so the DECIMAL is 0.1 at scale 1.
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific, 14);
    std::string s(buf, res.ptr);  // d.ddddddddddddddde±XX
    CNumber n;
    n.kind = CNumber::kDec;
    size_t pos = 0;
    if (s[pos] == '-') {
        n.neg = true;
        ++pos;
    }
    size_t ePos = s.find('e');
    std::string mant;
    for (size_t k = pos; k < ePos; ++k)
        if (s[k] != '.') mant.push_back(s[k]);
    int exp = std::atoi(s.c_str() + ePos + 1);
    n.exp10 = exp - static_cast<int>(mant.size() - 1);
    // Trailing zeros of the mantissa carry no scale here.
    while (!mant.empty() && mant.back() == '0' && n.exp10 < 0) {
        mant.pop_back();
        ++n.exp10;
    }
    size_t first = mant.find_first_not_of('0');
    n.digits = first == std::string::npos ? std::string() : mant.substr(first);
    if (n.digits.empty()) {
        n.neg = false;
        n.exp10 = 0;
    }
    return n;
}

HRESULT ToDecimal(const CNumber& n, DECIMAL* pOut) {
    std::memset(pOut, 0, sizeof *pOut);
    switch (n.kind) {
        case CNumber::kInt: {
            // Adding 1 before negating and again afterwards gets the magnitude of a negative
            // number without negating the most negative int128, which would overflow.
            uint128 mag = n.i < 0 ? uint128(-(n.i + 1)) + 1 : uint128(n.i);
            if (mag >= kDecimalLimit) return DISP_E_OVERFLOW;
            pOut->Hi32 = static_cast<ULONG>(mag >> 64);
            pOut->Lo64 = static_cast<ULONGLONG>(mag);
            pOut->sign = n.i < 0 ? DECIMAL_NEG : 0;
            return S_OK;
        }
        case CNumber::kReal:
            if (!std::isfinite(n.d)) return DISP_E_OVERFLOW;
            return ToDecimal(DecFromDouble(n.d), pOut);
        case CNumber::kDec: {
            // The search starts at the scale the number came with, capped at 28, the largest a
            // DECIMAL can hold. Thus "1.50" keeps scale 2, and a positive exponent is folded into
            // the mantissa at scale 0.
            int scale = n.exp10 < 0 ? (n.exp10 < -28 ? 28 : -n.exp10) : 0;
            for (;; --scale) {
                // If the mantissa needs more than 96 bits, one fraction digit is given up and the
                // rounding restarts from the full digit string, so errors do not pile up. For
                // "79228162514264337593543950335.4", scale 1 is too large, but scale 0 gives 2^96
                // - 1 and fits. Failure at scale 0 means the integer part itself is too big.
                auto r = RoundToScale(n, scale);
                if (r) {
                    uint128 mag = *r < 0 ? uint128(-*r) : uint128(*r);
                    if (mag < kDecimalLimit) {
                        pOut->Hi32 = static_cast<ULONG>(mag >> 64);
                        pOut->Lo64 = static_cast<ULONGLONG>(mag);
                        pOut->scale = static_cast<BYTE>(scale);
                        // The sign comes from the rounded value, not from n.neg, so a tiny
                        // negative number that rounds to zero is stored without a sign.
                        pOut->sign = *r < 0 ? DECIMAL_NEG : 0;
                        return S_OK;
                    }
                }
                if (scale == 0) return DISP_E_OVERFLOW;
            }
        }
    }
    return DISP_E_TYPEMISMATCH;
}

// ------------------------------------------------------------ text

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xA0; }

std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// The view borrows the string and must not outlive the BSTR. A null BSTR reads as empty text, and
// the length comes from the BSTR's prefix, so embedded nulls stay part of the text and make a
// parse fail instead of ending it early.
std::u16string_view TextOf(BSTR bstr) { return bstr ? std::u16string_view(bstr, SysStringLen(bstr)) : std::u16string_view(); }

// Decimal text: [sign] digits with ',' grouping [. digits] [e [sign] digits].
std::optional<CNumber> ParseNumber(std::u16string_view text) {
    std::u16string_view s = Trim(text);
    size_t i = 0;
    CNumber n;
    n.kind = CNumber::kDec;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        n.neg = s[i] == u'-';
        ++i;
    }
    std::string all;
    size_t cInt = 0, cFrac = 0;
    for (; i < s.size(); ++i) {
        if (s[i] >= u'0' && s[i] <= u'9') {
            all.push_back(static_cast<char>(s[i]));
            ++cInt;
        } else if (s[i] == u',' && cInt > 0) {
            continue;
        } else {
            break;
        }
    }
    if (i < s.size() && s[i] == u'.') {
        for (++i; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
            all.push_back(static_cast<char>(s[i]));
            ++cFrac;
        }
    }
    // Digits on one side of the point are enough, so "5." and ".5" are both numbers, but a lone
    // sign or point is not.
    if (cInt + cFrac == 0) return std::nullopt;
    long exp = 0;
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        ++i;
        bool eneg = false;
        if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
            eneg = s[i] == u'-';
            ++i;
        }
        size_t start = i;
        for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i)
            if (exp < 100000) exp = exp * 10 + (s[i] - u'0');  // far beyond any type's range
        if (i == start) return std::nullopt;
        if (eneg) exp = -exp;
    }
    if (i != s.size()) return std::nullopt;
    // Leading zeros can go without touching the exponent, while trailing ones stay: "0.050"
    // becomes "50" with exp10 -3, which still tells ToDecimal to use scale 3.
    size_t first = all.find_first_not_of('0');
    n.digits = first == std::string::npos ? std::string() : all.substr(first);
    n.exp10 = static_cast<int>(exp - static_cast<long>(cFrac));
    if (n.digits.empty()) n.neg = false;
    return n;
}

// Widens byte by byte, which is correct for ASCII only. The text from FormatText meets that:
// digits, signs, separators and a few English letters.
std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string FormatInteger(int128 v) {
    if (v == 0) return "0";
    uint128 mag = v < 0 ? uint128(-(v + 1)) + 1 : uint128(v);
    std::string s = DigitsOf(mag);
    return v < 0 ? "-" + s : s;
}

// ±mantissa / 10^scale without trailing fraction zeros.
std::string FormatScaled(bool neg, uint128 mantissa, int scale) {
    std::string digits = DigitsOf(mantissa);
    if (digits.empty()) return "0";
    // Pads with zeros until at least one digit stands before the point. A CY holding 5 has digits
    // "5" at scale 4, becomes "00005", and prints as "0.0005"; 12345 needs no padding and prints
    // as "1.2345".
    if (static_cast<int>(digits.size()) <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
    std::string intPart = digits.substr(0, digits.size() - scale);
    std::string frac = digits.substr(digits.size() - scale);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    std::string s = neg ? "-" : "";
    s += intPart;
    if (!frac.empty()) s += "." + frac;
    return s;
}

std::string FormatReal(double d, int precision) {
    // Catches negative zero too, which to_chars would write as "-0".
    if (d == 0) return "0";
    char buf[64];
    // General format switches to an exponent once the number has more integer digits than the
    // precision, so 1e20 prints as "1E+20" after the letter is raised. FormatText passes 7 digits
    // for VT_R4 and 15 for VT_R8, so the float nearest 0.1 prints as "0.1".
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, precision);
    std::string s(buf, res.ptr);
    for (char& c : s)
        if (c == 'e') c = 'E';
    return s;
}

// Civil calendar from a day count relative to 1 January 1970 and back.
void CivilFromDays(long z, int* pY, int* pM, int* pD) {
    // Shifts the origin to 1 March of year 0 and counts years from March, so a leap day falls at
    // the end of its year. The 400-year cycle has 146097 days. For z = 0: era 4, doe 135080, yoe
    // 369, doy 306, mp 10, which gives day 1, month 1 and, after the January adjustment, year
    // 1970.
    z += 719468;
    long era = (z >= 0 ? z : z - 146096) / 146097;
    long doe = z - era * 146097;
    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long y = yoe + era * 400;
    long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long mp = (5 * doy + 2) / 153;
    long d = doy - (153 * mp + 2) / 5 + 1;
    long m = mp < 10 ? mp + 3 : mp - 9;
    *pY = static_cast<int>(y + (m <= 2));
    *pM = static_cast<int>(m);
    *pD = static_cast<int>(d);
}

long DaysFromCivil(long y, long m, long d) {
    // January and February belong to the previous March-based year, the inverse of the adjustment
    // in CivilFromDays. For 30 December 1899 the era is 4, yoe 299, doy 304 and doe 109511, giving
    // -25569; ParseDate adds kEpochOffset and gets day zero.
    y -= m <= 2;
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int DaysInMonth(int y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The month must already be in 1..12, as it indexes the table directly. ParseDate checks the
    // month earlier in the same condition and relies on short-circuit evaluation to protect this
    // lookup.
    return m == 2 && leap ? 29 : kDays[m - 1];
}

// "M/D/YYYY h:mm:ss AM"; the date is left out on day zero, the time at midnight.
std::string FormatDate(double date) {
    double whole = std::trunc(date);
    // The fraction is a time of day even when the date is negative, so its sign is dropped: -1.25
    // is day -1 at 6:00, printed as "12/29/1899 6:00:00 AM".
    double frac = std::fabs(date - whole);
    long day = static_cast<long>(whole);
    long secs = std::lround(frac * 86400.0);
    if (secs >= 86400) {
        secs = 0;
        day += date < 0 ? -1 : 1;
    }
    std::string s;
    if (day != 0) {
        int y, m, d;
        CivilFromDays(day - kEpochOffset, &y, &m, &d);
        s = std::to_string(m) + "/" + std::to_string(d) + "/" + std::to_string(y);
    }
    // Day zero prints its time even at midnight, so the result is not empty: 0.0 gives "12:00:00
    // AM". A later midnight gives the date alone, and 2.5 gives "1/1/1900 12:00:00 PM".
    if (secs != 0 || day == 0) {
        long h = secs / 3600, mi = secs / 60 % 60, se = secs % 60;
        long h12 = h % 12 == 0 ? 12 : h % 12;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld %s", h12, mi, se, h < 12 ? "AM" : "PM");
        if (!s.empty()) s += " ";
        s += buf;
    }
    return s;
}

// Reads an unsigned number of 1..cMax digits at s[*pi].
bool ReadUInt(std::u16string_view s, size_t* pi, int cMax, int* pOut) {
    size_t start = *pi;
    int v = 0;
    while (*pi < s.size() && s[*pi] >= u'0' && s[*pi] <= u'9' && static_cast<int>(*pi - start) < cMax)
        v = v * 10 + (s[(*pi)++] - u'0');
    if (*pi == start) return false;
    *pOut = v;
    return true;
}

// "h:mm[:ss[.fff]] [AM|PM]" starting at s[*pi], up to the end of s.
bool ParseTime(std::u16string_view s, size_t i, double* pSeconds) {
    int h, m, sec = 0;
    double fraction = 0;
    if (!ReadUInt(s, &i, 2, &h) || i >= s.size() || s[i] != u':') return false;
    ++i;
    if (!ReadUInt(s, &i, 2, &m)) return false;
    if (i < s.size() && s[i] == u':') {
        ++i;
        if (!ReadUInt(s, &i, 2, &sec)) return false;
        if (i < s.size() && s[i] == u'.') {
            double scale = 0.1;
            for (++i; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i, scale /= 10) fraction += (s[i] - u'0') * scale;
        }
    }
    while (i < s.size() && s[i] == u' ') ++i;
    if (i < s.size()) {
        std::u16string_view rest = s.substr(i);
        bool pm;
        if (comrt::EqualNoCase(rest, u"AM"))
            pm = false;
        else if (comrt::EqualNoCase(rest, u"PM"))
            pm = true;
        else
            return false;
        if (h < 1 || h > 12) return false;
        // Taking the hour modulo 12 first puts both twelves right: 12 AM becomes 0 and 12 PM
        // becomes 12, while 1 PM becomes 13. The suffix requires an hour of 1 to 12, so "13:00 PM"
        // is refused.
        h = h % 12 + (pm ? 12 : 0);
    }
    if (h > 23 || m > 59 || sec > 59) return false;
    *pSeconds = h * 3600.0 + m * 60.0 + sec + fraction;
    return true;
}

// "YYYY-MM-DD[(T| )time]", "M/D/YYYY[ time]" or a time alone.
std::optional<double> ParseDate(std::u16string_view text) {
    std::u16string_view s = Trim(text);
    size_t i = 0;
    int a, b, c;
    double seconds = 0;
    long day = 0;
    // The first number is only a guess at a date. If no '-' or '/' follows, as in "6:30", the time
    // parser starts again from index 0, so what was read here does no harm.
    if (ReadUInt(s, &i, 4, &a) && i < s.size() && (s[i] == u'-' || s[i] == u'/')) {
        char16_t sep = s[i++];
        if (!ReadUInt(s, &i, 2, &b) || i >= s.size() || s[i] != sep) return std::nullopt;
        ++i;
        if (!ReadUInt(s, &i, 4, &c)) return std::nullopt;
        // The separator decides the field order: '-' means year first, '/' means month first. Both
        // separators in a date must be the same, and years below 100 are refused, not mapped to a
        // century, so "1/2/99" is not a date.
        int y = sep == u'-' ? a : c, mo = sep == u'-' ? b : a, d = sep == u'-' ? c : b;
        if (y < 100 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo)) return std::nullopt;
        day = DaysFromCivil(y, mo, d) + kEpochOffset;
        if (i < s.size()) {
            if (s[i] != u' ' && !(sep == u'-' && s[i] == u'T')) return std::nullopt;
            ++i;
            while (i < s.size() && s[i] == u' ') ++i;
            if (!ParseTime(s, i, &seconds)) return std::nullopt;
        }
    } else if (!ParseTime(s, 0, &seconds)) {
        return std::nullopt;
    }
    double time = seconds / 86400.0;
    // A date before day zero counts its time of day away from zero.
    return day >= 0 ? day + time : day - time;
}

// ------------------------------------------------------------ conversion

std::optional<CNumber> NumberOf(const VARIANT& v) {
    CNumber n;
    switch (v.vt) {
        case VT_EMPTY: n.i = 0; break;
        // VARIANT_TRUE is -1, and any nonzero boolVal is normalized to it. Coerce replaces this
        // value when the target is an unsigned type, where -1 would overflow.
        case VT_BOOL: n.i = v.boolVal ? -1 : 0; break;
        case VT_I1: n.i = v.cVal; break;
        case VT_I2: n.i = v.iVal; break;
        case VT_I4: n.i = v.lVal; break;
        case VT_INT: n.i = v.intVal; break;
        case VT_I8: n.i = v.llVal; break;
        case VT_UI1: n.i = v.bVal; break;
        case VT_UI2: n.i = v.uiVal; break;
        case VT_UI4: n.i = v.ulVal; break;
        case VT_UINT: n.i = v.uintVal; break;
        case VT_UI8: n.i = v.ullVal; break;
        case VT_R4: n.kind = CNumber::kReal; n.d = v.fltVal; break;
        case VT_R8: n.kind = CNumber::kReal; n.d = v.dblVal; break;
        case VT_DATE: n.kind = CNumber::kReal; n.d = v.date; break;
        case VT_CY: {
            LONGLONG c = v.cyVal.int64;
            // Widening to 128 bits before negating makes the smallest 64-bit value work, whose
            // magnitude does not fit a LONGLONG. The exponent -4 reflects that CY counts
            // ten-thousandths: 12345 means 1.2345.
            uint128 mag = c < 0 ? uint128(-(int128(c))) : uint128(c);
            return MakeDec(c < 0, mag, -4);
        }
        case VT_DECIMAL: {
            if (v.decVal.scale > 28) return std::nullopt;
            uint128 mag = (uint128(v.decVal.Hi32) << 64) | v.decVal.Lo64;
            return MakeDec((v.decVal.sign & DECIMAL_NEG) != 0, mag, -static_cast<int>(v.decVal.scale));
        }
        default: return std::nullopt;
    }
    return n;
}

HRESULT FormatText(const VARIANT& v, USHORT wFlags, std::string* pOut) {
    switch (v.vt) {
        case VT_EMPTY: *pOut = ""; return S_OK;
        case VT_BOOL:
            if (wFlags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))
                *pOut = v.boolVal ? "True" : "False";
            else
                *pOut = v.boolVal ? "-1" : "0";
            return S_OK;
        case VT_R4: *pOut = FormatReal(v.fltVal, 7); return S_OK;
        case VT_R8: *pOut = FormatReal(v.dblVal, 15); return S_OK;
        case VT_DATE:
            if (!(v.date >= kMinDate && v.date < kMaxDate)) return DISP_E_OVERFLOW;
            *pOut = FormatDate(v.date);
            return S_OK;
        case VT_CY: {
            LONGLONG c = v.cyVal.int64;
            *pOut = FormatScaled(c < 0, c < 0 ? uint128(-(int128(c))) : uint128(c), 4);
            return S_OK;
        }
        case VT_DECIMAL: {
            if (v.decVal.scale > 28) return E_INVALIDARG;
            uint128 mag = (uint128(v.decVal.Hi32) << 64) | v.decVal.Lo64;
            *pOut = FormatScaled((v.decVal.sign & DECIMAL_NEG) != 0 && mag != 0, mag, v.decVal.scale);
            return S_OK;
        }
        default: {
            // The floating-point, CY and DECIMAL types have their own cases above, so what
            // NumberOf accepts here is an integer kind and n->i is the field to read. VT_UNKNOWN
            // and other types without a number give a type mismatch.
            auto n = NumberOf(v);
            if (!n) return DISP_E_TYPEMISMATCH;
            *pOut = FormatInteger(n->i);
            return S_OK;
        }
    }
}

bool IsUnsignedInteger(VARTYPE vt) {
    return vt == VT_UI1 || vt == VT_UI2 || vt == VT_UI4 || vt == VT_UINT || vt == VT_UI8;
}

// Stores a number into a VARIANT of the target type.
HRESULT StoreNumber(const CNumber& n, VARTYPE vt, VARIANT* pOut) {
    int128 v = 0;
    HRESULT hr = S_OK;
    switch (vt) {
        case VT_I1: hr = ToInteger(n, INT8_MIN, INT8_MAX, &v); pOut->cVal = static_cast<CHAR>(v); break;
        case VT_I2: hr = ToInteger(n, INT16_MIN, INT16_MAX, &v); pOut->iVal = static_cast<SHORT>(v); break;
        case VT_I4: hr = ToInteger(n, INT32_MIN, INT32_MAX, &v); pOut->lVal = static_cast<LONG>(v); break;
        case VT_INT: hr = ToInteger(n, INT32_MIN, INT32_MAX, &v); pOut->intVal = static_cast<INT>(v); break;
        case VT_I8: hr = ToInteger(n, INT64_MIN, INT64_MAX, &v); pOut->llVal = static_cast<LONGLONG>(v); break;
        case VT_UI1: hr = ToInteger(n, 0, UINT8_MAX, &v); pOut->bVal = static_cast<BYTE>(v); break;
        case VT_UI2: hr = ToInteger(n, 0, UINT16_MAX, &v); pOut->uiVal = static_cast<USHORT>(v); break;
        case VT_UI4: hr = ToInteger(n, 0, UINT32_MAX, &v); pOut->ulVal = static_cast<ULONG>(v); break;
        case VT_UINT: hr = ToInteger(n, 0, UINT32_MAX, &v); pOut->uintVal = static_cast<UINT>(v); break;
        case VT_UI8: hr = ToInteger(n, 0, UINT64_MAX, &v); pOut->ullVal = static_cast<ULONGLONG>(v); break;
        case VT_BOOL: pOut->boolVal = IsNonZero(n) ? VARIANT_TRUE : VARIANT_FALSE; break;
        case VT_R4: {
            double d = ToDouble(n);
            // Infinity is a double's own value, never what a finite number becomes.
            if (std::isinf(d) ? n.kind != CNumber::kReal : std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
            pOut->fltVal = static_cast<FLOAT>(d);
            break;
        }
        case VT_R8: {
            double d = ToDouble(n);
            if (std::isinf(d) && n.kind != CNumber::kReal) return DISP_E_OVERFLOW;
            pOut->dblVal = d;
            break;
        }
        case VT_DATE: {
            double d = ToDouble(n);
            // Phrased as a negated range test so that NaN, which fails both comparisons, is
            // refused as well.
            if (!(d >= kMinDate && d < kMaxDate)) return DISP_E_OVERFLOW;
            pOut->date = d;
            break;
        }
        case VT_CY: {
            // Each kind is scaled by 10000 in its own arithmetic, so text, integers and decimals
            // stay exact and just a double uses floating point. "1.00005" has digits "100005" and
            // exp10 -5; at scale 4 it is a tie and rounds to the even 10000, that is 1.0000.
            if (n.kind == CNumber::kReal) {
                CNumber scaled = n;
                scaled.d = n.d * 10000.0;
                hr = ToInteger(scaled, INT64_MIN, INT64_MAX, &v);
            } else if (n.kind == CNumber::kInt) {
                CNumber scaled = n;
                if (n.i > INT64_MAX || n.i < INT64_MIN) return DISP_E_OVERFLOW;
                scaled.i = n.i * 10000;
                hr = ToInteger(scaled, INT64_MIN, INT64_MAX, &v);
            } else {
                auto r = RoundToScale(n, 4);
                if (!r || *r < INT64_MIN || *r > INT64_MAX) return DISP_E_OVERFLOW;
                v = *r;
            }
            pOut->cyVal.int64 = static_cast<LONGLONG>(v);
            break;
        }
        case VT_DECIMAL: {
            DECIMAL dec;
            hr = ToDecimal(n, &dec);
            if (FAILED(hr)) return hr;
            pOut->decVal = dec;  // overlaps the type tag, which is set below
            break;
        }
        default:
            return DISP_E_TYPEMISMATCH;
    }
    if (FAILED(hr)) return hr;
    pOut->vt = vt;
    return S_OK;
}

// Expects a source already read through its reference and an initialized pOut. The order of the
// tests matters: same type, empty, null, objects and error codes are settled first, so the text
// and number steps at the end see plain values only. The tag of pOut is set last on each path that
// succeeds.
HRESULT Coerce(const VARIANT& src, LCID lcid, USHORT wFlags, VARTYPE vt, VARIANT* pOut) {
    if (src.vt == vt) return CopyValue(pOut, &src);
    if (vt == VT_EMPTY) {
        pOut->vt = VT_EMPTY;
        return S_OK;
    }
    if (vt == VT_NULL) {
        if (src.vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
        pOut->vt = VT_NULL;
        return S_OK;
    }
    if (src.vt == VT_NULL) return DISP_E_TYPEMISMATCH;

    // Objects: between the two object types by QueryInterface; to a value
    // through the object's value property.
    if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
        if (src.vt != VT_UNKNOWN && src.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
        void* pItf = nullptr;
        if (src.punkVal) {
            // QueryInterface hands back a counted reference, which pOut takes over without a
            // further AddRef. A null object skips the call and converts to a null object of the
            // other type.
            HRESULT hr = src.punkVal->QueryInterface(vt == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch, &pItf);
            if (FAILED(hr)) return hr;
        }
        pOut->punkVal = static_cast<IUnknown*>(pItf);
        pOut->vt = vt;
        return S_OK;
    }
    if (src.vt == VT_DISPATCH) {
        if ((wFlags & VARIANT_NOVALUEPROP) || !src.pdispVal) return DISP_E_TYPEMISMATCH;
        DISPPARAMS params = {nullptr, nullptr, 0, 0};
        VARIANT value;
        VariantInit(&value);
        HRESULT hr = src.pdispVal->Invoke(0, IID_NULL, lcid, DISPATCH_PROPERTYGET, &params, &value, nullptr, nullptr);
        if (FAILED(hr)) return hr;
        VARIANT view;
        // The property may return a reference, so it is read through before use. Another IDispatch
        // is refused, and the recursive call below also sets VARIANT_NOVALUEPROP, so an object
        // whose value is an object does not start a chain of calls.
        if (!ReadThrough(&value, &view) || view.vt == VT_DISPATCH) {
            VariantClear(&value);
            return DISP_E_TYPEMISMATCH;
        }
        hr = Coerce(view, lcid, wFlags | VARIANT_NOVALUEPROP, vt, pOut);
        // The view borrows from value, so value can be released only after Coerce has finished. A
        // same-type result, such as a string, was duplicated by CopyValue and is unaffected.
        VariantClear(&value);
        return hr;
    }
    if (src.vt == VT_UNKNOWN) return DISP_E_TYPEMISMATCH;

    // An error code travels only as a 32-bit integer.
    if (vt == VT_ERROR) {
        if (src.vt != VT_I4 && src.vt != VT_INT) return DISP_E_TYPEMISMATCH;
        pOut->scode = src.lVal;
        pOut->vt = VT_ERROR;
        return S_OK;
    }
    if (src.vt == VT_ERROR) return DISP_E_TYPEMISMATCH;

    if (vt == VT_BSTR) {
        std::string text;
        HRESULT hr = FormatText(src, wFlags, &text);
        if (FAILED(hr)) return hr;
        pOut->bstrVal = comrt::AllocBstr(Widen(text));
        if (!pOut->bstrVal) return E_OUTOFMEMORY;
        pOut->vt = VT_BSTR;
        return S_OK;
    }
    if (src.vt == VT_BSTR) {
        std::u16string_view text = TextOf(src.bstrVal);
        if (vt == VT_DATE) {
            auto d = ParseDate(text);
            if (!d) return DISP_E_TYPEMISMATCH;
            if (!(*d >= kMinDate && *d < kMaxDate)) return DISP_E_OVERFLOW;
            pOut->date = *d;
            pOut->vt = VT_DATE;
            return S_OK;
        }
        if (vt == VT_BOOL) {
            std::u16string_view word = Trim(text);
            // The two words are tried first; other text falls through to the number parser, so
            // "0.0" becomes false, "-1" becomes true and "yes" is a type mismatch.
            if (comrt::EqualNoCase(word, u"True") || comrt::EqualNoCase(word, u"False")) {
                pOut->boolVal = comrt::EqualNoCase(word, u"True") ? VARIANT_TRUE : VARIANT_FALSE;
                pOut->vt = VT_BOOL;
                return S_OK;
            }
        }
        auto n = ParseNumber(text);
        if (!n) return DISP_E_TYPEMISMATCH;
        return StoreNumber(*n, vt, pOut);
    }

    auto n = NumberOf(src);
    if (!n) return DISP_E_BADVARTYPE;
    // True is all bits set, so it becomes the largest value of an unsigned type.
    if (src.vt == VT_BOOL && src.boolVal && IsUnsignedInteger(vt)) n->i = vt == VT_UI1 ? UINT8_MAX
                                                                       : vt == VT_UI2 ? UINT16_MAX
                                                                       : vt == VT_UI8 ? int128(UINT64_MAX)
                                                                                      : int128(UINT32_MAX);
    return StoreNumber(*n, vt, pOut);
}

}  // namespace

extern "C" {

COMRT_EXPORT void VariantInit(VARIANTARG* pvarg) {
    if (!pvarg) return;
    // Overwrites the tag without releasing anything, so it is for storage that owns nothing; a
    // VARIANT in use goes through VariantClear. The payload bytes are left as they were.
    pvarg->vt = VT_EMPTY;
    pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
}

COMRT_EXPORT HRESULT VariantClear(VARIANTARG* pvarg) {
    if (!pvarg) return E_INVALIDARG;
    if (!IsValidType(pvarg->vt)) return DISP_E_BADVARTYPE;
    // The tags are compared whole, so a by-reference VARIANT matches neither branch: its target
    // belongs to someone else and only the tag is reset.
    if (pvarg->vt == VT_BSTR) {
        SysFreeString(pvarg->bstrVal);
    } else if ((pvarg->vt == VT_UNKNOWN || pvarg->vt == VT_DISPATCH) && pvarg->punkVal) {
        pvarg->punkVal->Release();
    }
    pvarg->vt = VT_EMPTY;
    return S_OK;
}

COMRT_EXPORT HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
    if (!pvargDest || !pvargSrc) return E_INVALIDARG;
    if (!IsValidType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
    // Copying onto itself must stop here, since clearing the destination below would free the very
    // string or object about to be copied.
    if (pvargDest == pvargSrc) return S_OK;
    HRESULT hr = VariantClear(pvargDest);
    if (FAILED(hr)) return hr;
    return CopyValue(pvargDest, pvargSrc);
}

COMRT_EXPORT HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
    if (!pvarDest || !pvargSrc) return E_INVALIDARG;
    if (!IsValidType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
    if (!(pvargSrc->vt & VT_BYREF)) return VariantCopy(pvarDest, pvargSrc);
    VARIANT view;
    if (!ReadThrough(pvargSrc, &view)) return E_INVALIDARG;
    VARIANT copy;
    // The copy is completed before the destination is cleared because the source may point at the
    // destination or at data it owns. It also means that a failed allocation leaves the
    // destination unchanged.
    HRESULT hr = CopyValue(&copy, &view);
    if (FAILED(hr)) return hr;
    // A by-reference source owns nothing, so only a distinct destination
    // needs clearing.
    if (pvarDest != pvargSrc) {
        hr = VariantClear(pvarDest);
        if (FAILED(hr)) {
            VariantClear(&copy);
            return hr;
        }
    }
    *pvarDest = copy;
    return S_OK;
}

COMRT_EXPORT HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags,
                                         VARTYPE vt) {
    if (!pvargDest || !pvarSrc) return E_INVALIDARG;
    if (!IsValidType(pvarSrc->vt) || !IsBaseType(vt)) return DISP_E_BADVARTYPE;
    // The destination's tag is checked up front because the result of VariantClear further down is
    // ignored. When source and destination are the same VARIANT, the previous line has already
    // covered it.
    if (pvargDest != pvarSrc && !IsValidType(pvargDest->vt)) return DISP_E_BADVARTYPE;
    VARIANT view;
    if (!ReadThrough(pvarSrc, &view)) return E_INVALIDARG;
    VARIANT result;
    VariantInit(&result);
    HRESULT hr = Coerce(view, lcid, wFlags, vt, &result);
    if (FAILED(hr)) return hr;  // the destination is left as it was
    // Clearing waits until the result stands on its own, which makes conversion in place work: the
    // view may borrow a string from pvargDest, and Coerce has finished with it by now. The plain
    // assignment then hands ownership of the result to the destination.
    VariantClear(pvargDest);
    *pvargDest = result;
    return S_OK;
}

COMRT_EXPORT HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt) {
    // The thread's locale matters only to an object asked for its value property, since Coerce
    // passes lcid on to Invoke and the text conversions here do not use it.
    return VariantChangeTypeEx(pvargDest, pvarSrc, GetThreadLocale(), wFlags, vt);
}

}  // extern "C"
