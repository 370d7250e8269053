// ValueConversionTest.cpp - the text of a value into its column's slot, one
// table of cases: type, slot size, text, the bytes the slot must hold.
#include "execution/ValueConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

template <class T>
Bytes BytesOf(const T& value) {
    Bytes b(sizeof(T));
    std::memcpy(b.data(), &value, sizeof(T));
    return b;
}
Bytes I4(int32_t v) { return BytesOf(v); }
Bytes I8(int64_t v) { return BytesOf(v); }
Bytes R8(double v) { return BytesOf(v); }
Bytes R4(float v) { return BytesOf(v); }
Bytes Bool(bool b) { return BytesOf<VARIANT_BOOL>(b ? VARIANT_TRUE : VARIANT_FALSE); }
Bytes Date(int y, int m, int d) {
    DBDATE date = {static_cast<SHORT>(y), static_cast<USHORT>(m), static_cast<USHORT>(d)};
    return BytesOf(date);
}
Bytes Stamp(int y, int mo, int d, int h, int mi, int s, ULONG f) {
    DBTIMESTAMP ts = {static_cast<SHORT>(y), static_cast<USHORT>(mo), static_cast<USHORT>(d), static_cast<USHORT>(h),
                      static_cast<USHORT>(mi), static_cast<USHORT>(s), f};
    return BytesOf(ts);
}
// A text slot of cb bytes holding the UTF-8 bytes of s, zero after them.
Bytes Str(const std::string& s, size_t cb) {
    Bytes b(cb);
    std::memcpy(b.data(), s.data(), s.size());
    return b;
}
DBLENGTH SizeOf(DBTYPE wType) {
    switch (wType) {
    case DBTYPE_I4: case DBTYPE_R4: return 4;
    case DBTYPE_I8: case DBTYPE_R8: return 8;
    case DBTYPE_BOOL: return 2;
    case DBTYPE_DBDATE: return 6;
    case DBTYPE_DBTIMESTAMP: return 16;
    default: return 0;
    }
}

struct ConversionCase {
    DBTYPE wType;
    DBLENGTH ulSize;  // 0: the type's own size
    std::u16string text;
    Bytes expected;
};

std::ostream& operator<<(std::ostream& os, const ConversionCase& c) {
    os << "type " << c.wType << " text \"";
    for (char16_t ch : c.text) os << (ch < 128 ? static_cast<char>(ch) : '?');
    return os << "\"";
}

std::u16string Repeat(char16_t ch, size_t n) { return std::u16string(n, ch); }

const float kFloatMax = std::numeric_limits<float>::max();
const double kInf = std::numeric_limits<double>::infinity();

std::vector<ConversionCase> Cases() {
    return {
        // Integers: white space, sign, digits up to the first other character; clamped.
        {DBTYPE_I4, 0, u"12abc", I4(12)},
        {DBTYPE_I4, 0, u" \t\n-42", I4(-42)},
        {DBTYPE_I4, 0, u"+7", I4(7)},
        {DBTYPE_I4, 0, u"", I4(0)},
        {DBTYPE_I4, 0, u"abc", I4(0)},
        {DBTYPE_I4, 0, u"0x10", I4(0)},
        {DBTYPE_I4, 0, u"- 5", I4(0)},
        {DBTYPE_I4, 0, u"1 2", I4(1)},
        {DBTYPE_I4, 0, u"2147483647", I4(2147483647)},
        {DBTYPE_I4, 0, u"2147483648", I4(2147483647)},
        {DBTYPE_I4, 0, u"-2147483648", I4(-2147483647 - 1)},
        {DBTYPE_I4, 0, u"-2147483649", I4(-2147483647 - 1)},
        {DBTYPE_I4, 0, u"99999999999999999999999", I4(2147483647)},
        {DBTYPE_I8, 0, u"123456789012", I8(123456789012LL)},
        {DBTYPE_I8, 0, u"9223372036854775807", I8(std::numeric_limits<int64_t>::max())},
        {DBTYPE_I8, 0, u"9223372036854775808", I8(std::numeric_limits<int64_t>::max())},
        {DBTYPE_I8, 0, u"-9223372036854775808", I8(std::numeric_limits<int64_t>::min())},
        {DBTYPE_I8, 0, u"-99999999999999999999", I8(std::numeric_limits<int64_t>::min())},
        // Doubles: "." is the decimal point whatever the locale.
        {DBTYPE_R8, 0, u" 3.5e2", R8(350.0)},
        {DBTYPE_R8, 0, u"-.5", R8(-0.5)},
        {DBTYPE_R8, 0, u"2.5E-1x", R8(0.25)},
        {DBTYPE_R8, 0, u"7.", R8(7.0)},
        {DBTYPE_R8, 0, u"1e", R8(1.0)},
        {DBTYPE_R8, 0, u"1e+", R8(1.0)},
        {DBTYPE_R8, 0, u"1,5", R8(1.0)},
        {DBTYPE_R8, 0, u"abc", R8(0.0)},
        {DBTYPE_R8, 0, u".", R8(0.0)},
        {DBTYPE_R8, 0, u"", R8(0.0)},
        {DBTYPE_R8, 0, u"1e400", R8(kInf)},
        {DBTYPE_R8, 0, u"-1e400", R8(-kInf)},
        {DBTYPE_R8, 0, u"1e-400", R8(0.0)},
        {DBTYPE_R8, 0, u"INF", R8(kInf)},
        {DBTYPE_R8, 0, u"-Infinity", R8(-kInf)},
        {DBTYPE_R8, 0, u"0.1", R8(0.1)},
        {DBTYPE_R4, 0, u"0.1", R4(0.1f)},
        {DBTYPE_R4, 0, u"-12.25", R4(-12.25f)},
        {DBTYPE_R4, 0, u"3.4028235e38", R4(kFloatMax)},
        {DBTYPE_R4, 0, u"1e39", R4(std::numeric_limits<float>::infinity())},
        {DBTYPE_R4, 0, u"-1e39", R4(-std::numeric_limits<float>::infinity())},
        // Booleans: only a first "t" or "1" is true.
        {DBTYPE_BOOL, 0, u"true", Bool(true)},
        {DBTYPE_BOOL, 0, u"1", Bool(true)},
        {DBTYPE_BOOL, 0, u"t", Bool(true)},
        {DBTYPE_BOOL, 0, u"True", Bool(false)},
        {DBTYPE_BOOL, 0, u"yes", Bool(false)},
        {DBTYPE_BOOL, 0, u" true", Bool(false)},
        {DBTYPE_BOOL, 0, u"", Bool(false)},
        // Dates: fields not read keep 1970-01-01; no range checks.
        {DBTYPE_DBDATE, 0, u"2024-02-30", Date(2024, 2, 30)},
        {DBTYPE_DBDATE, 0, u"", Date(1970, 1, 1)},
        {DBTYPE_DBDATE, 0, u"2024", Date(2024, 1, 1)},
        {DBTYPE_DBDATE, 0, u"2024-7", Date(2024, 7, 1)},
        {DBTYPE_DBDATE, 0, u"2024-13-45", Date(2024, 13, 45)},
        {DBTYPE_DBDATE, 0, u" 2024- 2- 3", Date(2024, 2, 3)},
        {DBTYPE_DBDATE, 0, u"20245-01-01", Date(2024, 1, 1)},
        {DBTYPE_DBDATE, 0, u"-5-01-02", Date(-5, 1, 2)},
        {DBTYPE_DBDATE, 0, u"2024/01/02", Date(2024, 1, 1)},
        {DBTYPE_DBDATE, 0, u"1999-05-01T10:00:00", Date(1999, 5, 1)},
        // Timestamps: the same, then the time and a fraction in billionths.
        {DBTYPE_DBTIMESTAMP, 0, u"2024-02-03T04:05:06.7", Stamp(2024, 2, 3, 4, 5, 6, 700000000)},
        {DBTYPE_DBTIMESTAMP, 0, u"2024-02-03T04:05:06.5", Stamp(2024, 2, 3, 4, 5, 6, 500000000)},
        {DBTYPE_DBTIMESTAMP, 0, u"2024-02-03T04:05:06.123", Stamp(2024, 2, 3, 4, 5, 6, 123000000)},
        {DBTYPE_DBTIMESTAMP, 0, u"2024-02-03T04:05:06.000000001", Stamp(2024, 2, 3, 4, 5, 6, 1)},
        {DBTYPE_DBTIMESTAMP, 0, u"2024-02-03T04:05:06.1234567891", Stamp(2024, 2, 3, 4, 5, 6, 123456789)},
        {DBTYPE_DBTIMESTAMP, 0, u"2024-02-03T04:05:06", Stamp(2024, 2, 3, 4, 5, 6, 0)},
        {DBTYPE_DBTIMESTAMP, 0, u"2024-02-03T04:05:06Z", Stamp(2024, 2, 3, 4, 5, 6, 0)},
        {DBTYPE_DBTIMESTAMP, 0, u"2024-02-03", Stamp(2024, 2, 3, 0, 0, 0, 0)},
        {DBTYPE_DBTIMESTAMP, 0, u"2024-02-03 04:05:06", Stamp(2024, 2, 3, 0, 0, 0, 0)},
        {DBTYPE_DBTIMESTAMP, 0, u"2024-02-03T4:5", Stamp(2024, 2, 3, 4, 5, 0, 0)},
        {DBTYPE_DBTIMESTAMP, 0, u"", Stamp(1970, 1, 1, 0, 0, 0, 0)},
        // Text: at most the slot size less one bytes, cut back to a whole character.
        {DBTYPE_STR, 120, Repeat(u'x', 200), Str(std::string(119, 'x'), 120)},
        {DBTYPE_STR, 5000, Repeat(u'y', 2000), Str(std::string(2000, 'y'), 5000)},
        {DBTYPE_STR, 10, u"", Str("", 10)},
        {DBTYPE_STR, 10, u"Gr\u00fc\u00dfe", Str("Gr\xc3\xbc\xc3\x9f" "e", 10)},
        {DBTYPE_STR, 4, u"a\u00e9\u00e9", Str("a\xc3\xa9", 4)},
        {DBTYPE_STR, 4, u"aa\u00e9", Str("aa", 4)},
        {DBTYPE_STR, 4, u"a\U0001F600", Str("a", 4)},
        {DBTYPE_STR, 6, u"a\U0001F600b", Str("a\xf0\x9f\x98\x80", 6)},
        {DBTYPE_STR, 4, u"\u20ac\u20ac", Str("\xe2\x82\xac", 4)},
        {DBTYPE_STR, 1, u"abc", Str("", 1)},
        {DBTYPE_STR, 0, u"abc", Bytes()},
        // A type without a rule leaves the slot zero.
        {DBTYPE_WSTR, 8, u"abc", Bytes(8)},
        {DBTYPE_BYTES, 8, u"12", Bytes(8)},
    };
}

class ValueConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ValueConversion, FillsTheSlot) {
    const ConversionCase& c = GetParam();
    DBLENGTH ulSize = c.ulSize ? c.ulSize : SizeOf(c.wType);
    // The slot sits inside a row with a guard byte on each side.
    Bytes row(static_cast<size_t>(ulSize) + 2, 0);
    CValueConverter converter;
    converter.Convert(c.wType, ulSize, c.text.data(), c.text.size(), row.data() + 1);
    EXPECT_EQ(c.expected, Bytes(row.begin() + 1, row.end() - 1)) << c;
    EXPECT_EQ(0, row.front());
    EXPECT_EQ(0, row.back());

    if (c.wType == DBTYPE_STR) {
        // A text by itself: the same bytes without the slot's padding, in
        // room of exactly the bound (the sanitizer sees a write past it).
        std::vector<BYTE> room(CValueConverter::TextBound(ulSize, c.text.size()));
        size_t cb = converter.ConvertText(ulSize, c.text.data(), c.text.size(), room.data());
        ASSERT_LE(cb, room.size()) << c;
        Bytes text(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(cb));
        Bytes expected(c.expected.begin(), std::find(c.expected.begin(), c.expected.end(), BYTE(0)));
        EXPECT_EQ(expected, text) << c;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ValueConversion, ::testing::ValuesIn(Cases()));

TEST(ValueConversionSpecial, NotANumberAndSmallSlots) {
    CValueConverter converter;
    double d = 1.0;
    converter.Convert(DBTYPE_R8, 8, u"nan", 3, reinterpret_cast<BYTE*>(&d));
    EXPECT_TRUE(std::isnan(d));
    // A slot smaller than its type's value is left alone.
    BYTE small[2] = {0, 0};
    converter.Convert(DBTYPE_I4, 2, u"513", 3, small);
    EXPECT_EQ(0, small[0]);
    EXPECT_EQ(0, small[1]);
    // The text ends at a zero unit even when the length says more.
    int32_t n = 0;
    converter.Convert(DBTYPE_I4, 4, u"12\0" u"34", 5, reinterpret_cast<BYTE*>(&n));
    EXPECT_EQ(12, n);
}

}  // namespace
