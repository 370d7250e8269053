// VariantChangeType: one table of source value, target type, flags and the
// expected outcome, covering text parsing and formatting, rounding half to
// even, range limits, Boolean rules, dates and the empty and null values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "comrt.h"

namespace {

// A VARIANT that frees itself; built by the small makers below.
struct CVar {
    VARIANT v;
    // Starts as VT_EMPTY, so the destructor may clear a CVar that was never given a value.
    CVar() { VariantInit(&v); }
    // Copies deeply, so each CVar frees its own string. A member-by-member copy would leave two
    // destructors freeing the same BSTR. The destination is initialized first because VariantCopy
    // clears what it holds before writing.
    CVar(const CVar& o) {
        VariantInit(&v);
        VariantCopy(&v, &o.v);
    }
    ~CVar() { VariantClear(&v); }
};

CVar Empty() { return CVar(); }
// VT_NULL is the database null and carries no value, so setting the type is enough. It is distinct
// from the VT_EMPTY that a new CVar holds.
CVar Null() {
    CVar c;
    c.v.vt = VT_NULL;
    return c;
}
// The string is allocated here and owned by the CVar. An empty literal gives a BSTR of length 0,
// not a null pointer.
CVar Str(const char16_t* s) {
    CVar c;
    c.v.vt = VT_BSTR;
    c.v.bstrVal = SysAllocString(s);
    return c;
}
CVar Bool(bool b) {
    CVar c;
    c.v.vt = VT_BOOL;
    // VARIANT_TRUE is -1, not 1, which is why the table expects true to become -1 as VT_I4 and 255
    // as VT_UI1.
    c.v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    return c;
}
// Stores a number in the member that vt selects. T is deduced, so INT64_MAX and UINT64_MAX arrive
// exactly instead of passing through a double. The casts narrow silently, so a row must give a
// value that fits vt. Strings, Booleans and decimals have makers of their own; a type outside the
// switch would get its vt but no value.
template <class T>
CVar Num(VARTYPE vt, T value) {
    CVar c;
    c.v.vt = vt;
    switch (vt) {
        case VT_I1: c.v.cVal = static_cast<CHAR>(value); break;
        case VT_I2: c.v.iVal = static_cast<SHORT>(value); break;
        case VT_I4: c.v.lVal = static_cast<LONG>(value); break;
        case VT_I8: c.v.llVal = static_cast<LONGLONG>(value); break;
        case VT_UI1: c.v.bVal = static_cast<BYTE>(value); break;
        case VT_UI2: c.v.uiVal = static_cast<USHORT>(value); break;
        case VT_UI4: c.v.ulVal = static_cast<ULONG>(value); break;
        case VT_UI8: c.v.ullVal = static_cast<ULONGLONG>(value); break;
        case VT_R4: c.v.fltVal = static_cast<FLOAT>(value); break;
        case VT_R8: c.v.dblVal = static_cast<DOUBLE>(value); break;
        case VT_DATE: c.v.date = static_cast<DOUBLE>(value); break;
        case VT_CY: c.v.cyVal.int64 = static_cast<LONGLONG>(value); break;  // in units of 1/10000
        case VT_ERROR: c.v.scode = static_cast<SCODE>(value); break;
    }
    return c;
}
// A DECIMAL of sign, 96-bit mantissa (given as high 32 and low 64 bits) and scale.
CVar Dec(bool neg, ULONG hi, ULONGLONG lo, BYTE scale) {
    CVar c;
    // The value is the mantissa divided by ten to the power of scale: Dec(false, 0, 150, 2) is
    // 1.50, and Dec(false, 1, 0, 0) is 2^64, as hi counts units of 2^64.
    c.v.decVal.Hi32 = hi;
    c.v.decVal.Lo64 = lo;
    c.v.decVal.scale = scale;
    c.v.decVal.sign = neg ? DECIMAL_NEG : 0;
    // A DECIMAL overlays the whole VARIANT, and vt occupies its reserved first word. The fields
    // are set one by one and the type last; assigning a whole DECIMAL afterwards would overwrite
    // the type.
    c.v.vt = VT_DECIMAL;
    return c;
}

// Compares type and value without calling any conversion, so the verdict does not depend on the
// function under test.
bool SameValue(const VARIANT& a, const VARIANT& b) {
    // A right number in the wrong type is a failure: 12 as VT_I2 does not match 12 as VT_I4.
    if (a.vt != b.vt) return false;
    switch (a.vt) {
        case VT_EMPTY: case VT_NULL: return true;
        case VT_I1: return a.cVal == b.cVal;
        case VT_I2: return a.iVal == b.iVal;
        // An error code shares its storage with lVal, as a currency value does with llVal in the
        // next case, so one comparison serves both types.
        case VT_I4: case VT_ERROR: return a.lVal == b.lVal;
        case VT_I8: case VT_CY: return a.llVal == b.llVal;
        case VT_UI1: return a.bVal == b.bVal;
        case VT_UI2: return a.uiVal == b.uiVal;
        case VT_UI4: return a.ulVal == b.ulVal;
        case VT_UI8: return a.ullVal == b.ullVal;
        // Floats must match exactly, so a row has to give its expected value as a float, such as
        // -0.1f.
        case VT_R4: return a.fltVal == b.fltVal;
        // The tolerance is 1e-9, scaled by the first value once that exceeds 1. For the date
        // 45000.75 it is about 0.000045 days, or 3.9 seconds, so a wrong minute still shows. NaN
        // matches nothing, not even itself.
        case VT_R8: case VT_DATE: return std::fabs(a.dblVal - b.dblVal) <= 1e-9 * std::fmax(1.0, std::fabs(a.dblVal));
        case VT_BOOL: return a.boolVal == b.boolVal;
        case VT_BSTR:
            // Lengths are compared first, which keeps memcmp within both strings. Working by
            // length also takes in any embedded NUL.
            return SysStringLen(a.bstrVal) == SysStringLen(b.bstrVal) &&
                   std::memcmp(a.bstrVal, b.bstrVal, SysStringByteLen(a.bstrVal)) == 0;
        case VT_DECIMAL:
            // Decimals are compared by representation, not by value: 150 with scale 2 and 15 with
            // scale 1 are both 1.5 but do not match. The row for "1.50" thus also checks that the
            // trailing zero is kept.
            return a.decVal.Hi32 == b.decVal.Hi32 && a.decVal.Lo64 == b.decVal.Lo64 &&
                   a.decVal.scale == b.decVal.scale && a.decVal.sign == b.decVal.sign;
    }
    // A type the switch does not know never matches, so a new row with such a type fails until a
    // comparison is added for it.
    return false;
}

// Gives the type number and, if the value has a text form, that text. A value that cannot become a
// string, such as VT_NULL, shows only its type. The text comes from the function under test, which
// affects the messages but not the verdicts.
std::string Describe(const VARIANT& v) {
    CVar copy, text;
    VariantCopy(&copy.v, &v);
    std::string s = "vt " + std::to_string(v.vt);
    // VARIANT_ALPHABOOL makes Booleans read True or False instead of -1 or 0. The cast below keeps
    // one byte of each character, which is enough for the ASCII texts of the table.
    if (VariantChangeType(&text.v, &copy.v, VARIANT_ALPHABOOL, VT_BSTR) == S_OK)
        for (UINT i = 0; i < SysStringLen(text.v.bstrVal); ++i) s += static_cast<char>(text.v.bstrVal[i]);
    return s;
}

// One row of the table: src is converted to vt under flags and must return hr. Rows that expect a
// failure leave expected as {}, which is VT_EMPTY and is not looked at.
struct Case {
    CVar src;
    VARTYPE vt;
    USHORT flags;
    HRESULT hr;
    CVar expected;  // compared when hr is S_OK
};

// Useful only as a source: SameValue could never match it as an expected result.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Rounding goes half to even: "2.5" gives 2 and "3.5" gives 4, while
// "2.5000000000000000000000000001" gives 3, so digits beyond a double's precision still count.
// Currency keeps four decimals, so "1.23456" becomes 12345.6 units and rounds to 12346. Limits
// come in pairs, the last value that fits and the first that does not: 32767 and 32768 for VT_I2,
// or 2^96 - 1 and 2^96 for a decimal.
TEST(ConvertTest, Table) {
    // In a date the whole part picks the day and the fraction counts forward from midnight, even
    // for negative values: -1.25 is one day before 30 December 1899, plus 0.25 of a day, hence
    // 12/29/1899 6:00:00 AM. A zero fraction drops the time from the text, and day 0 drops the
    // date, so 0.0 reads 12:00:00 AM. As a number, 45000.5 rounds to the even 45000.
    const Case cases[] = {
        // Text to integers: grouping, spaces, exponents, rounding half to even, limits.
        {Str(u"12"), VT_I4, 0, S_OK, Num(VT_I4, 12)},
        {Str(u"  -12 "), VT_I2, 0, S_OK, Num(VT_I2, -12)},
        {Str(u"1,234"), VT_I4, 0, S_OK, Num(VT_I4, 1234)},
        {Str(u"1e3"), VT_I4, 0, S_OK, Num(VT_I4, 1000)},
        {Str(u"2.5"), VT_I4, 0, S_OK, Num(VT_I4, 2)},
        {Str(u"3.5"), VT_I4, 0, S_OK, Num(VT_I4, 4)},
        {Str(u"-2.5"), VT_I4, 0, S_OK, Num(VT_I4, -2)},
        {Str(u"2.5000000000000000000000000001"), VT_I4, 0, S_OK, Num(VT_I4, 3)},
        {Str(u"32767"), VT_I2, 0, S_OK, Num(VT_I2, 32767)},
        {Str(u"32768"), VT_I2, 0, DISP_E_OVERFLOW, {}},
        {Str(u"-129"), VT_I1, 0, DISP_E_OVERFLOW, {}},
        {Str(u"255"), VT_UI1, 0, S_OK, Num(VT_UI1, 255)},
        {Str(u"256"), VT_UI1, 0, DISP_E_OVERFLOW, {}},
        {Str(u"-1"), VT_UI4, 0, DISP_E_OVERFLOW, {}},
        {Str(u"9223372036854775807"), VT_I8, 0, S_OK, Num(VT_I8, INT64_MAX)},
        {Str(u"9223372036854775808"), VT_I8, 0, DISP_E_OVERFLOW, {}},
        {Str(u"18446744073709551615"), VT_UI8, 0, S_OK, Num(VT_UI8, UINT64_MAX)},
        {Str(u"1e400"), VT_I4, 0, DISP_E_OVERFLOW, {}},
        {Str(u"abc"), VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
        {Str(u""), VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
        {Str(u"1.2.3"), VT_R8, 0, DISP_E_TYPEMISMATCH, {}},
        {Str(u"12abc"), VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
        // Text to real, currency and decimal numbers.
        {Str(u"1.5E-1"), VT_R8, 0, S_OK, Num(VT_R8, 0.15)},
        {Str(u"-0.1"), VT_R4, 0, S_OK, Num(VT_R4, -0.1f)},
        {Str(u"1e400"), VT_R8, 0, DISP_E_OVERFLOW, {}},
        {Str(u"1e39"), VT_R4, 0, DISP_E_OVERFLOW, {}},
        {Str(u"1.23456"), VT_CY, 0, S_OK, Num(VT_CY, 12346)},
        {Str(u"922337203685477.5807"), VT_CY, 0, S_OK, Num(VT_CY, INT64_MAX)},
        {Str(u"922337203685477.5808"), VT_CY, 0, DISP_E_OVERFLOW, {}},
        {Str(u"1.50"), VT_DECIMAL, 0, S_OK, Dec(false, 0, 150, 2)},
        {Str(u"-79228162514264337593543950335"), VT_DECIMAL, 0, S_OK, Dec(true, 0xFFFFFFFF, UINT64_MAX, 0)},
        {Str(u"79228162514264337593543950336"), VT_DECIMAL, 0, DISP_E_OVERFLOW, {}},
        // Text and Booleans: the words, or any number.
        {Str(u"True"), VT_BOOL, 0, S_OK, Bool(true)},
        {Str(u" false "), VT_BOOL, 0, S_OK, Bool(false)},
        {Str(u"0"), VT_BOOL, 0, S_OK, Bool(false)},
        {Str(u"-2.5"), VT_BOOL, 0, S_OK, Bool(true)},
        {Str(u"yes"), VT_BOOL, 0, DISP_E_TYPEMISMATCH, {}},
        {Str(u"True"), VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
        {Bool(true), VT_BSTR, 0, S_OK, Str(u"-1")},
        {Bool(false), VT_BSTR, 0, S_OK, Str(u"0")},
        {Bool(true), VT_BSTR, VARIANT_ALPHABOOL, S_OK, Str(u"True")},
        {Bool(false), VT_BSTR, VARIANT_LOCALBOOL, S_OK, Str(u"False")},
        // Booleans and numbers: true is -1, all bits set for unsigned types.
        {Bool(true), VT_I4, 0, S_OK, Num(VT_I4, -1)},
        {Bool(true), VT_R8, 0, S_OK, Num(VT_R8, -1.0)},
        {Bool(true), VT_UI1, 0, S_OK, Num(VT_UI1, 255)},
        {Bool(true), VT_UI4, 0, S_OK, Num(VT_UI4, 0xFFFFFFFFu)},
        {Bool(false), VT_UI2, 0, S_OK, Num(VT_UI2, 0)},
        {Num(VT_I4, 0), VT_BOOL, 0, S_OK, Bool(false)},
        {Num(VT_R8, 0.25), VT_BOOL, 0, S_OK, Bool(true)},
        // Numbers to numbers.
        {Num(VT_R8, 2.5), VT_I4, 0, S_OK, Num(VT_I4, 2)},
        {Num(VT_R8, -0.5), VT_I2, 0, S_OK, Num(VT_I2, 0)},
        {Num(VT_R8, 1.5), VT_UI1, 0, S_OK, Num(VT_UI1, 2)},
        {Num(VT_R8, 1e10), VT_I4, 0, DISP_E_OVERFLOW, {}},
        {Num(VT_R8, 9223372036854775808.0), VT_I8, 0, DISP_E_OVERFLOW, {}},
        {Num(VT_R8, kNaN), VT_I4, 0, DISP_E_OVERFLOW, {}},
        {Num(VT_R8, 1e39), VT_R4, 0, DISP_E_OVERFLOW, {}},
        {Num(VT_I4, -1), VT_UI2, 0, DISP_E_OVERFLOW, {}},
        {Num(VT_I4, 70000), VT_I2, 0, DISP_E_OVERFLOW, {}},
        {Num(VT_UI8, UINT64_MAX), VT_I8, 0, DISP_E_OVERFLOW, {}},
        {Num(VT_I2, -5), VT_I8, 0, S_OK, Num(VT_I8, -5)},
        {Num(VT_CY, 25000), VT_I4, 0, S_OK, Num(VT_I4, 2)},
        {Num(VT_CY, 35000), VT_I4, 0, S_OK, Num(VT_I4, 4)},
        {Num(VT_CY, 15000), VT_R8, 0, S_OK, Num(VT_R8, 1.5)},
        {Num(VT_R8, 1.23456), VT_CY, 0, S_OK, Num(VT_CY, 12346)},
        {Num(VT_R8, -2.5), VT_CY, 0, S_OK, Num(VT_CY, -25000)},
        {Num(VT_I8, INT64_MAX), VT_CY, 0, DISP_E_OVERFLOW, {}},
        {Num(VT_I4, -3), VT_CY, 0, S_OK, Num(VT_CY, -30000)},
        {Dec(false, 0, 150, 2), VT_R8, 0, S_OK, Num(VT_R8, 1.5)},
        {Dec(true, 0, 250, 2), VT_I4, 0, S_OK, Num(VT_I4, -2)},
        {Dec(false, 0, INT64_MAX, 0), VT_I8, 0, S_OK, Num(VT_I8, INT64_MAX)},
        {Dec(false, 1, 0, 0), VT_I8, 0, DISP_E_OVERFLOW, {}},  // 2^64
        {Dec(false, 0xFFFFFFFF, UINT64_MAX, 0), VT_I8, 0, DISP_E_OVERFLOW, {}},
        {Num(VT_R8, 0.1), VT_DECIMAL, 0, S_OK, Dec(false, 0, 1, 1)},
        {Num(VT_I8, INT64_MIN), VT_DECIMAL, 0, S_OK, Dec(true, 0, 9223372036854775808ull, 0)},
        {Num(VT_R8, 1e30), VT_DECIMAL, 0, DISP_E_OVERFLOW, {}},
        {Num(VT_CY, -12345), VT_DECIMAL, 0, S_OK, Dec(true, 0, 12345, 4)},
        // Numbers to text: 15 significant digits for doubles, 7 for floats.
        {Num(VT_I8, INT64_MIN), VT_BSTR, 0, S_OK, Str(u"-9223372036854775808")},
        {Num(VT_UI8, UINT64_MAX), VT_BSTR, 0, S_OK, Str(u"18446744073709551615")},
        {Num(VT_R8, 0.1 + 0.2), VT_BSTR, 0, S_OK, Str(u"0.3")},
        {Num(VT_R8, -1234.5), VT_BSTR, 0, S_OK, Str(u"-1234.5")},
        {Num(VT_R8, 1e20), VT_BSTR, 0, S_OK, Str(u"1E+20")},
        {Num(VT_R8, 123456789012345680.0), VT_BSTR, 0, S_OK, Str(u"1.23456789012346E+17")},
        {Num(VT_R8, -0.0), VT_BSTR, 0, S_OK, Str(u"0")},
        {Num(VT_R4, 0.1f), VT_BSTR, 0, S_OK, Str(u"0.1")},
        {Num(VT_CY, 15000), VT_BSTR, 0, S_OK, Str(u"1.5")},
        {Num(VT_CY, -1), VT_BSTR, 0, S_OK, Str(u"-0.0001")},
        {Dec(false, 0, 150, 2), VT_BSTR, 0, S_OK, Str(u"1.5")},
        {Dec(true, 0, 5, 3), VT_BSTR, 0, S_OK, Str(u"-0.005")},
        {Dec(false, 0xFFFFFFFF, UINT64_MAX, 28), VT_BSTR, 0, S_OK, Str(u"7.9228162514264337593543950335")},
        // Dates: serial days from 30 December 1899, US English text.
        {Num(VT_DATE, 45000.75), VT_BSTR, 0, S_OK, Str(u"3/15/2023 6:00:00 PM")},
        {Num(VT_DATE, 2.0), VT_BSTR, 0, S_OK, Str(u"1/1/1900")},
        {Num(VT_DATE, 0.0), VT_BSTR, 0, S_OK, Str(u"12:00:00 AM")},
        {Num(VT_DATE, -1.25), VT_BSTR, 0, S_OK, Str(u"12/29/1899 6:00:00 AM")},
        {Str(u"2023-03-15"), VT_DATE, 0, S_OK, Num(VT_DATE, 45000.0)},
        {Str(u"2023-03-15T18:00:00"), VT_DATE, 0, S_OK, Num(VT_DATE, 45000.75)},
        {Str(u"3/15/2023 6:00 PM"), VT_DATE, 0, S_OK, Num(VT_DATE, 45000.75)},
        {Str(u"12:00:00 AM"), VT_DATE, 0, S_OK, Num(VT_DATE, 0.0)},
        {Str(u"2023-02-29"), VT_DATE, 0, DISP_E_TYPEMISMATCH, {}},
        {Str(u"13:00 PM"), VT_DATE, 0, DISP_E_TYPEMISMATCH, {}},
        {Num(VT_R8, 45000.5), VT_DATE, 0, S_OK, Num(VT_DATE, 45000.5)},
        {Num(VT_R8, 3e6), VT_DATE, 0, DISP_E_OVERFLOW, {}},
        {Num(VT_DATE, 45000.5), VT_I4, 0, S_OK, Num(VT_I4, 45000)},
        // Empty converts to zero, empty text or false; null converts to nothing but itself.
        {Empty(), VT_I4, 0, S_OK, Num(VT_I4, 0)},
        {Empty(), VT_BSTR, 0, S_OK, Str(u"")},
        {Empty(), VT_BOOL, 0, S_OK, Bool(false)},
        {Empty(), VT_NULL, 0, S_OK, Null()},
        {Null(), VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
        {Null(), VT_BSTR, 0, DISP_E_TYPEMISMATCH, {}},
        {Null(), VT_BOOL, 0, DISP_E_TYPEMISMATCH, {}},
        {Null(), VT_EMPTY, 0, S_OK, Empty()},
        {Num(VT_I4, 1), VT_NULL, 0, DISP_E_TYPEMISMATCH, {}},
        // Error codes travel only as 32-bit integers.
        {Num(VT_I4, E_FAIL), VT_ERROR, 0, S_OK, Num(VT_ERROR, E_FAIL)},
        {Num(VT_ERROR, E_FAIL), VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
        {Num(VT_I4, 1), VT_ARRAY | VT_I4, 0, DISP_E_BADVARTYPE, {}},
    };
    for (const Case& c : cases) {
        // A new result for each row starts as VT_EMPTY, so nothing from the previous row can pass
        // as this one's value, and it is freed when the row ends.
        CVar out;
        HRESULT hr = VariantChangeType(&out.v, &c.src.v, c.flags, c.vt);
        // EXPECT rather than ASSERT lets the loop go on, so one run reports every failing row. The
        // message names the source and target type because all rows share this line.
        EXPECT_EQ(hr, c.hr) << Describe(c.src.v) << " -> vt " << c.vt;
        // Values are compared only when success was both expected and returned. A wrong code has
        // been reported already, and a failing row has no expected value.
        if (hr == S_OK && c.hr == S_OK) {
            EXPECT_TRUE(SameValue(out.v, c.expected.v))
                << Describe(c.src.v) << " -> vt " << c.vt << ": got " << Describe(out.v) << ", expected "
                << Describe(c.expected.v);
        }
    }
}

TEST(ConvertTest, ReadsThroughReferences) {
    LONG value = 2024;
    VARIANT ref;
    // The VARIANT only borrows the address of value, which must outlive it. Nothing here is owned,
    // so a plain VARIANT will do and no VariantClear is needed.
    ref.vt = VT_I4 | VT_BYREF;
    ref.plVal = &value;
    CVar out;
    // The source type carries VT_BYREF, so the conversion must fetch 2024 through the pointer
    // before formatting it.
    ASSERT_EQ(VariantChangeType(&out.v, &ref, 0, VT_BSTR), S_OK);
    EXPECT_EQ(std::u16string(out.v.bstrVal), u"2024");
    // In place, the reference itself becomes the value.
    ASSERT_EQ(VariantChangeType(&ref, &ref, 0, VT_R8), S_OK);
    // The type must be VT_R8 without VT_BYREF: the result is held in ref itself and no longer
    // depends on the variable.
    EXPECT_EQ(ref.vt, VT_R8);
    EXPECT_EQ(ref.dblVal, 2024.0);
}

}  // namespace
