// Convert.h - the conversion engine of the data conversion library.
//
// The COM object (DataConvertServer.cpp) is a thin shell over these plain
// functions. One table, the conversion matrix (Matrix.cpp), says which
// source type converts to which destination type; CanConvert answers from it
// and DataConvert refuses every pair it does not list before it looks at a
// value, so the two can never disagree.
//
// A conversion runs in two steps: the source bytes are read into a Value
// (numbers, text, dates and GUIDs each in one working form), and the Value
// is written out as the destination type with the standard's lengths and
// statuses.
#pragma once

#include <oledb.h>

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace dataconv {

// ---------------------------------------------------------------- exceptions
// No exception may leave a COM method of the library: each body is a
// function try block ending in DATACONV_CATCH, which turns what it caught
// into the result (E_OUTOFMEMORY for a failed allocation, E_FAIL otherwise).
inline HRESULT CaughtResult() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}
#define DATACONV_CATCH \
    catch (...) { return ::dataconv::CaughtResult(); }

// ---------------------------------------------------------------- matrix
// True when wType is a type indicator of the standard (a base type, with at
// most one of BYREF, ARRAY or VECTOR).
bool IsValidTypeIndicator(DBTYPE wType);
// True when the library converts wSrcType to wDstType.
bool IsConversionSupported(DBTYPE wSrcType, DBTYPE wDstType);

// ---------------------------------------------------------------- numbers
using u128 = unsigned __int128;

// An exact decimal number: (neg ? -1 : 1) * mag / 10^scale, scale >= 0.
struct Exact {
    bool neg = false;
    u128 mag = 0;
    int scale = 0;
};

enum class NumResult { Ok, Overflow, Invalid };

// Reads the standard's number text: blanks around it, an optional sign,
// digits with an optional decimal point, an optional exponent. Digits past
// the 38th significant one are rounded off.
NumResult ParseExact(std::u16string_view text, Exact& out);
// The same text read as a double, rounded once.
NumResult ParseDouble(std::u16string_view text, double& out);

// Changes the scale, rounding half to even when digits are dropped;
// Overflow when the magnitude does not fit.
NumResult Rescale(Exact& x, int newScale);
// The shortest form with 15 (R8) or 7 (R4) significant digits, as the
// number text of the platform shows a floating value.
NumResult ExactFromDouble(double d, int significantDigits, Exact& out);
double DoubleFromExact(const Exact& x);
// Integer parts. Rounds half to even to scale 0 first.
NumResult IntegerFromExact(Exact x, bool& neg, u128& mag);

// "-123.45"; trailing zeros of the fraction are kept unless trimmed.
std::string FormatExact(const Exact& x, bool trimTrailingZeros);
// 15 or 7 significant digits, exponent form "1.5E+20" for large and small
// magnitudes.
std::string FormatDouble(double d, int significantDigits);

// Round half to even to an integral double.
double RoundHalfEven(double d);

// ---------------------------------------------------------------- dates
// A calendar time; which fields matter depends on the type it came from.
struct Stamp {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    uint32_t fraction = 0;  // billionths of a second
};

bool IsValidDate(const Stamp& s);
bool IsValidTime(const Stamp& s);

enum class TextDateForm { Date, Time, Timestamp };
// Parses "yyyy-mm-dd", "hh:mm[:ss[.fffffffff]]" or a date and a time
// separated by a blank or "T"; says which form was read. False when the text
// is none of them or a field is out of range.
bool ParseStampText(std::u16string_view text, Stamp& out, TextDateForm& form);

std::string FormatDate(const Stamp& s);       // yyyy-mm-dd
std::string FormatTime(const Stamp& s);       // hh:mm:ss
std::string FormatTimestamp(const Stamp& s);  // yyyy-mm-dd hh:mm:ss[.fffffffff]

// OLE Automation dates: days since 1899-12-30, the time as the fraction.
// Years 100 to 9999 only; false outside.
bool OleDateFromStamp(const Stamp& s, double& out);
bool StampFromOleDate(double d, Stamp& out);
// FILETIME: 100-nanosecond ticks since 1601-01-01; years up to 9999.
bool FileTimeFromStamp(const Stamp& s, uint64_t& ticks);
bool StampFromFileTime(uint64_t ticks, Stamp& out);

// ---------------------------------------------------------------- text
std::u16string WideFromUtf8(std::string_view s);
std::string Utf8FromWide(std::u16string_view s);
std::u16string WideFromAscii(std::string_view s);

// ---------------------------------------------------------------- engine
struct Request {
    DBTYPE wSrcType;
    DBTYPE wDstType;
    DBLENGTH cbSrcLength;
    const void* pSrc;
    void* pDst;
    DBLENGTH cbDstMaxLength;
    DBSTATUS dbsSrcStatus;
    BYTE bPrecision;
    BYTE bScale;
    DBDATACONVERT dwFlags;
};

struct Outcome {
    HRESULT hr = S_OK;
    DBSTATUS status = DBSTATUS_S_OK;
    DBLENGTH length = 0;
};

// IDataConvert::DataConvert without the COM shell.
Outcome Convert(const Request& req);

// IDataConvert::GetConversionSize without the COM shell.
HRESULT ConversionSize(DBTYPE wSrcType, DBTYPE wDstType, const DBLENGTH* pcbSrcLength, DBLENGTH* pcbDstLength,
                       const void* pSrc);

}  // namespace dataconv
