// Dates.cpp - calendar values: validation, text forms, OLE Automation dates
// and FILETIME.
//
// Every calendar type converts through Stamp, a broken-down proleptic
// Gregorian date and time with a fraction in billionths. Day counts use the
// civil-from-days algorithm over 64-bit integers, so no value the types can
// hold overflows while it is checked.
#include "Convert.h"

#include <cmath>
#include <cstdio>

namespace dataconv {
namespace {

// Text, OLE dates and FILETIME values are turned into a Stamp and back, with day numbers counted
// from 1970-01-01 as the common ground for the two binary forms. Parsing reads the fields first
// and checks their ranges afterwards, and the binary writers check the Stamp again before doing
// arithmetic. The text formatters do no checks, so their callers must pass a sensible Stamp. The
// binary converters leave the output alone on failure, whereas ParseStampText may leave it partly
// filled.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // The year is taken to start in March, which puts the leap day last. January and February
    // therefore belong to the year before.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years or 146097 days, and 719468 moves day zero to 1970-01-01. That date gives
    // era 4, yoe 369, doy 306 and doe 135080, and 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil. The result is narrowed to int, so the day number must lie within the
// years an int can hold.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The corrections take out the leap days before dividing by 365, so the last day of a leap
    // year does not spill into the next year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Here mp counts months from March as 0. Day 306 gives mp 10, which becomes January 1, and the
    // year is raised by one below for January and February.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int>(y + (m <= 2));
    month = static_cast<int>(m);
    day = static_cast<int>(d);
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must already be 1 to 12, since it indexes the table. IsValidDate tests the month
    // first and relies on short-circuiting.
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

const int64_t kOleEpochDays = DaysFromCivil(1899, 12, 30);
const int64_t kFileTimeEpochDays = DaysFromCivil(1601, 1, 1);
constexpr int64_t kMillisPerDay = 86400000;
constexpr uint64_t kTicksPerSecond = 10000000;

// Reads 1 to maxDigits decimal digits.
bool ReadNumber(std::u16string_view s, size_t& i, int maxDigits, int& value) {
    int count = 0;
    value = 0;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9' && count < maxDigits) {
        value = value * 10 + (s[i] - u'0');
        ++i;
        ++count;
    }
    // A digit left over after maxDigits is a failure, so "12345" is not read as year 1234. Fewer
    // digits are accepted, as in "2024-1-5".
    return count > 0 && !(i < s.size() && s[i] >= u'0' && s[i] <= u'9');
}

bool ReadDate(std::u16string_view s, size_t& i, Stamp& out) {
    return ReadNumber(s, i, 4, out.year) && i < s.size() && s[i++] == u'-' && ReadNumber(s, i, 2, out.month) &&
           i < s.size() && s[i++] == u'-' && ReadNumber(s, i, 2, out.day);
}

bool ReadTime(std::u16string_view s, size_t& i, Stamp& out) {
    if (!ReadNumber(s, i, 2, out.hour) || i >= s.size() || s[i++] != u':' || !ReadNumber(s, i, 2, out.minute))
        return false;
    // Seconds are optional, so "10:30" is complete. A colon or point that is present must be
    // followed by digits.
    if (i < s.size() && s[i] == u':') {
        ++i;
        if (!ReadNumber(s, i, 2, out.second))
            return false;
        if (i < s.size() && s[i] == u'.') {
            ++i;
            // Up to nine digits are billionths; digits beyond are dropped.
            uint32_t fraction = 0;
            int count = 0;
            for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i, ++count) {
                if (count < 9)
                    fraction = fraction * 10 + static_cast<uint32_t>(s[i] - u'0');
            }
            if (count == 0)
                return false;
            // Short fractions are padded to billionths: ".5" reads as 5 and becomes 500000000.
            // With more than nine digits the loop does nothing.
            for (; count < 9; ++count)
                fraction *= 10;
            out.fraction = fraction;
        }
    }
    return true;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

}  // namespace

bool IsValidDate(const Stamp& s) {
    return s.year >= 1 && s.year <= 9999 && s.month >= 1 && s.month <= 12 && s.day >= 1 &&
           s.day <= DaysInMonth(s.year, s.month);
}

bool IsValidTime(const Stamp& s) {
    return s.hour >= 0 && s.hour <= 23 && s.minute >= 0 && s.minute <= 59 && s.second >= 0 && s.second <= 59 &&
           s.fraction <= 999999999;
}

bool ParseStampText(std::u16string_view text, Stamp& out, TextDateForm& form) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    out = Stamp{};
    size_t i = 0;
    // A time alone has a colon before any dash.
    size_t colon = text.find(u':');
    size_t dash = text.find(u'-');
    if (colon != std::u16string_view::npos && (dash == std::u16string_view::npos || colon < dash)) {
        // A time alone gets 1899-12-30, day zero of OLE dates, so as an OLE date it is a pure
        // fraction of a day.
        out.year = 1899;
        out.month = 12;
        out.day = 30;
        if (!ReadTime(text, i, out) || i != text.size() || !IsValidTime(out))
            return false;
        form = TextDateForm::Time;
        return true;
    }
    if (!ReadDate(text, i, out))
        return false;
    form = TextDateForm::Date;
    // Trailing blanks were trimmed above, so a separator here means a time must follow;
    // "2024-01-05T" fails.
    if (i < text.size() && (text[i] == u' ' || text[i] == u'T')) {
        ++i;
        while (i < text.size() && text[i] == u' ')
            ++i;
        if (!ReadTime(text, i, out))
            return false;
        form = TextDateForm::Timestamp;
    }
    // The form is already set by now even if this check fails, so it means something only when the
    // result is true.
    return i == text.size() && IsValidDate(out) && IsValidTime(out);
}

std::string FormatDate(const Stamp& s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", s.year, s.month, s.day);
    return buf;
}

std::string FormatTime(const Stamp& s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", s.hour, s.minute, s.second);
    return buf;
}

std::string FormatTimestamp(const Stamp& s) {
    std::string out = FormatDate(s) + " " + FormatTime(s);
    if (s.fraction != 0) {
        char buf[16];
        std::snprintf(buf, sizeof buf, ".%09u", static_cast<unsigned>(s.fraction));
        std::string f = buf;
        // The fraction is not zero, so the loop meets a nonzero digit before it can reach the
        // point. 500000000 ends as ".5".
        while (f.back() == '0')
            f.pop_back();
        out += f;
    }
    return out;
}

bool OleDateFromStamp(const Stamp& s, double& out) {
    if (s.year < 100 || s.year > 9999 || !IsValidDate(s) || !IsValidTime(s))
        return false;
    int64_t days = DaysFromCivil(s.year, static_cast<unsigned>(s.month), static_cast<unsigned>(s.day)) - kOleEpochDays;
    // The time becomes a fraction of a day. 1899-12-29 06:00 is day -1 with 0.25, stored as -1.25
    // and not -0.75.
    double time = (s.hour * 3600.0 + s.minute * 60.0 + s.second + s.fraction / 1e9) / 86400.0;
    // Before the epoch the day counts down while the time still counts up.
    out = days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
    return true;
}

bool StampFromOleDate(double d, Stamp& out) {
    // 0100-01-01 to 9999-12-31 23:59:59.999.
    if (!(d > -657435.0 && d < 2958466.0))
        return false;
    double whole = std::trunc(d);
    int64_t days = static_cast<int64_t>(whole);
    // The fraction's size is the time of day on both sides of the epoch, so its sign is dropped.
    // Rounding to milliseconds absorbs the noise of the double.
    int64_t millis = std::llround(std::fabs(d - whole) * kMillisPerDay);
    // Rounding can reach a full day, which moves to midnight of the next day. The day is raised
    // for negative dates too, as their time also runs forward.
    if (millis >= kMillisPerDay) {
        millis -= kMillisPerDay;
        days += 1;
    }
    Stamp s;
    CivilFromDays(days + kOleEpochDays, s.year, s.month, s.day);
    s.hour = static_cast<int>(millis / 3600000);
    s.minute = static_cast<int>(millis / 60000 % 60);
    s.second = static_cast<int>(millis / 1000 % 60);
    s.fraction = static_cast<uint32_t>(millis % 1000) * 1000000u;
    // The carry above can push a value just under the upper limit into year 10000, so the year is
    // tested again.
    if (s.year < 100 || s.year > 9999)
        return false;
    out = s;
    return true;
}

bool FileTimeFromStamp(const Stamp& s, uint64_t& ticks) {
    if (s.year < 1601 || !IsValidDate(s) || !IsValidTime(s))
        return false;
    int64_t days = DaysFromCivil(s.year, static_cast<unsigned>(s.month), static_cast<unsigned>(s.day)) -
                   kFileTimeEpochDays;
    // The casts rely on the year check: from 1601 on, days is never negative. Up to year 9999 the
    // tick count fits in 64 bits.
    uint64_t seconds = static_cast<uint64_t>(days) * 86400u + static_cast<uint64_t>(s.hour) * 3600u +
                       static_cast<uint64_t>(s.minute) * 60u + static_cast<uint64_t>(s.second);
    // A tick is 100 billionths of a second, so the last two digits of the fraction are cut off,
    // not rounded.
    ticks = seconds * kTicksPerSecond + s.fraction / 100u;
    return true;
}

bool StampFromFileTime(uint64_t ticks, Stamp& out) {
    uint64_t seconds = ticks / kTicksPerSecond;
    int64_t days = static_cast<int64_t>(seconds / 86400u);
    uint64_t rest = seconds % 86400u;
    Stamp s;
    CivilFromDays(days + kFileTimeEpochDays, s.year, s.month, s.day);
    // A 64-bit tick count reaches far past year 9999, so the limit is applied once the year is
    // known.
    if (s.year > 9999)
        return false;
    s.hour = static_cast<int>(rest / 3600);
    s.minute = static_cast<int>(rest / 60 % 60);
    s.second = static_cast<int>(rest % 60);
    s.fraction = static_cast<uint32_t>(ticks % kTicksPerSecond) * 100u;
    out = s;
    return true;
}

}  // namespace dataconv
