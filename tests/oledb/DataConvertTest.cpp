// Tests of the data conversion library, driven through its COM interfaces.
//
// The library is loaded from its built path and registered into a
// temporary registry store; the conversion cases take the object from the
// library's own class factory, the activation test through CoCreateInstance.
#include <oledb.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// ---------------------------------------------------------------- environment
class Library {
public:
    // The local static is built on the first call, so the temporary store is in place before a
    // test touches the library. One load serves the whole process, and the object is destroyed at
    // exit, after the tests have run.
    static Library& Get() {
        static Library lib;
        return lib;
    }
    void* Handle() const { return m_hModule; }
    // F is the function pointer type the caller expects of the export. A missing name gives a null
    // pointer, not a failure, so callers test the result before calling through it.
    template <typename F>
    F Export(const char* name) const {
        return reinterpret_cast<F>(dlsym(m_hModule, name));
    }
    // Follows the route COM itself takes: the class object first, then the instance from its
    // factory. The caller owns the one reference returned. Null stands for failure at either step,
    // which SetUp turns into a failed assertion.
    IDataConvert* Create() const {
        IClassFactory* pFactory = nullptr;
        auto pfn = Export<LPFNGETCLASSOBJECT>("DllGetClassObject");
        if (pfn == nullptr || FAILED(pfn(CLSID_OLEDB_CONVERSIONLIBRARY, IID_IClassFactory,
                                         reinterpret_cast<void**>(&pFactory))))
            return nullptr;
        IDataConvert* p = nullptr;
        // A failed creation is not tested here, because p starts as null and is returned as it
        // stands.
        pFactory->CreateInstance(nullptr, IID_IDataConvert, reinterpret_cast<void**>(&p));
        // The object keeps its own reference, so the factory can go at once. Holding it would keep
        // DllCanUnloadNow answering S_FALSE for the rest of the run.
        pFactory->Release();
        return p;
    }
    const std::string& Store() const { return m_store; }

private:
    // The order matters: directory, environment variable, then library. Code that runs while the
    // library loads already finds the variable pointing at the temporary store.
    Library() {
        // This must be a writable array, because mkdtemp replaces the six X characters in place
        // with the name it chose.
        char dir[] = "/tmp/dataconv-test-XXXXXX";
        if (mkdtemp(dir) != nullptr)
            m_store = std::string(dir) + "/registry.reg";
        setenv("COMRT_REGISTRY", m_store.c_str(), 1);
        // RTLD_NOW resolves the symbols at load time, so an unresolved function shows up here as a
        // null handle and not as a crash in some later test. The tests report the reason through
        // dlerror.
        m_hModule = dlopen(DATACONV_LIBRARY, RTLD_NOW);
    }
    // Runs during static destruction. Interface pointers into the library must have been released
    // by then, since their code may be unmapped by dlclose.
    ~Library() {
        if (m_hModule)
            dlclose(m_hModule);
        // The store leaves its lock file beside it.
        std::error_code ec;
        // Cutting at the last slash turns "<dir>/registry.reg" back into the directory made by
        // mkdtemp. The error_code overload keeps a failed removal from throwing out of a
        // destructor.
        if (!m_store.empty()) std::filesystem::remove_all(m_store.substr(0, m_store.rfind('/')), ec);
    }
    void* m_hModule = nullptr;
    std::string m_store;
};

// Gives each test a fresh conversion object and takes it back afterwards, so that options set on
// one object by a test do not reach the next test through it.
class DataConvertTest : public ::testing::Test {
protected:
    // A fatal assertion here makes the test framework skip the test body but still call TearDown,
    // which is why TearDown checks the pointer.
    void SetUp() override {
        ASSERT_NE(Library::Get().Handle(), nullptr) << dlerror();
        m_pConvert = Library::Get().Create();
        ASSERT_NE(m_pConvert, nullptr);
    }
    void TearDown() override {
        if (m_pConvert)
            m_pConvert->Release();
    }
    // Groups the arguments by side, source first and destination second, while the interface
    // method interleaves them. The defaults describe a plain call: no precision, scale or flags,
    // and a source that holds a value. The const_cast is needed because the interface takes the
    // source as a non-const pointer.
    HRESULT Convert(DBTYPE wSrc, const void* pSrc, DBLENGTH cbSrc, DBTYPE wDst, void* pDst, DBLENGTH cbMax,
                    DBLENGTH* pcbLen, DBSTATUS* pStatus, BYTE bPrecision = 0, BYTE bScale = 0,
                    DBDATACONVERT dwFlags = 0, DBSTATUS dbsSrc = DBSTATUS_S_OK) {
        return m_pConvert->DataConvert(wSrc, wDst, cbSrc, pcbLen, const_cast<void*>(pSrc), pDst, cbMax, dbsSrc,
                                       pStatus, bPrecision, bScale, dwFlags);
    }
    IDataConvert* m_pConvert = nullptr;
};

// ---------------------------------------------------------------- value builders
template <typename T>
Bytes V(const T& v) {
    // The result is the object's memory as it stands, padding included, so T must be trivially
    // copyable. The expected bytes are compared the same way, which is why the builders with
    // padding or spare fields start from zeroed structures.
    Bytes b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}
// Two bytes per UTF-16 unit in host order and no terminator, so tests that use it as a source must
// pass the length. A character beyond the basic plane takes four bytes.
Bytes W(std::u16string_view s) { return Bytes(reinterpret_cast<const BYTE*>(s.data()),
                                               reinterpret_cast<const BYTE*>(s.data() + s.size())); }
// The expected form of wide text in a destination. The two added zero bytes are written by the
// library but not counted in the length it reports: "42" makes six bytes here and a length of 4.
Bytes WZ(std::u16string_view s) {
    Bytes b = W(s);
    b.push_back(0);
    b.push_back(0);
    return b;
}
Bytes A(std::string_view s) { return Bytes(s.begin(), s.end()); }
// The narrow counterpart of WZ, with a terminator of one byte. It also serves as the source for
// the case that finds its length from the terminator.
Bytes AZ(std::string_view s) {
    Bytes b = A(s);
    b.push_back(0);
    return b;
}
// The value is magnitude / 10^scale, so Num(5, 2, true, 500) is -5.00. Unlike DECIMAL, a sign of 1
// means positive.
Bytes Num(BYTE precision, BYTE scale, bool negative, uint64_t magnitude) {
    DB_NUMERIC n{};
    n.precision = precision;
    n.scale = scale;
    n.sign = negative ? 0 : 1;
    // The magnitude is stored least significant byte first: 500 gives F4 01. It fills the low
    // eight bytes of val, and the upper ones stay zero from the initializer.
    for (int k = 0; k < 8; ++k)
        n.val[k] = static_cast<BYTE>(magnitude >> (8 * k));
    return V(n);
}
// The value is the 96-bit integer hi:lo divided by 10^scale, so Dec(2, true, 0, 12345) is -123.45.
// With hi and lo all ones and scale 0 it is the largest DECIMAL, 79228162514264337593543950335.
Bytes Dec(BYTE scale, bool negative, ULONG hi, ULONGLONG lo) {
    // Zeroing also clears the reserved word, which takes part in the comparison of all 16 bytes.
    DECIMAL d{};
    d.scale = scale;
    d.sign = negative ? DECIMAL_NEG : 0;
    d.Hi32 = hi;
    d.Lo64 = lo;
    return V(d);
}
// Nothing is checked, and the table uses that to build dates such as 2024-02-30 for the error
// cases.
Bytes Date(int y, int m, int d) { return V(DBDATE{static_cast<SHORT>(y), static_cast<USHORT>(m), static_cast<USHORT>(d)}); }
Bytes Time(int h, int mi, int s) {
    return V(DBTIME{static_cast<USHORT>(h), static_cast<USHORT>(mi), static_cast<USHORT>(s)});
}
// The fraction f is in billionths of a second, so .7 of a second is 700000000.
Bytes Ts(int y, int m, int d, int h, int mi, int s, ULONG f) {
    return V(DBTIMESTAMP{static_cast<SHORT>(y), static_cast<USHORT>(m), static_cast<USHORT>(d), static_cast<USHORT>(h),
                         static_cast<USHORT>(mi), static_cast<USHORT>(s), f});
}
// Splits the tick count into two 32-bit halves; the first cast keeps the low half. A tick is 100
// ns, so one second and 500 ns after the epoch is kUnixEpochTicks + 10000000 + 5.
Bytes Ft(uint64_t ticks) { return V(FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)}); }
// Takes the raw scaled integer, not the amount: CY counts ten-thousandths, so 12.5 is Cy(125000).
Bytes Cy(LONGLONG v) {
    CY c;
    c.int64 = v;
    return V(c);
}
// VARIANT_TRUE is -1 in 16 bits, so true is the bytes FF FF. This is also why BOOL to I4 expects
// -1, while the unsigned UI1 expects 1.
Bytes Bool(bool b) { return V(static_cast<VARIANT_BOOL>(b ? VARIANT_TRUE : VARIANT_FALSE)); }

// FILETIME of 1970-01-01 00:00:00.
constexpr uint64_t kUnixEpochTicks = 116444736000000000ull;

// ---------------------------------------------------------------- the table
struct Case {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    DBTYPE src;
    Bytes in;
    DBTYPE dst;
    // Room in bytes, terminator included. Rows with a destination of fixed size mostly pass 0,
    // which pins down that the library does not apply the limit to them.
    DBLENGTH cbMax;
    Bytes out;  // compared with the start of the destination; empty for errors
    // Bytes of the full converted value without the terminator. A truncated row still expects the
    // length of the whole value, so that a caller can learn how much room to provide.
    DBLENGTH length;
    DBSTATUS status;
    // Follows the status: truncation and null are still S_OK, a bad value gives
    // DB_E_ERRORSOCCURRED, and a pair of types with no conversion gives
    // DB_E_UNSUPPORTEDCONVERSION.
    HRESULT hr;
    // Precision and scale matter to rows with a NUMERIC destination. With 5 and 2 the I4 value -5
    // becomes magnitude 500, while 123456 would need eight digits and overflows.
    BYTE precision = 0;
    BYTE scale = 0;
    DBDATACONVERT flags = 0;
};

// A row for an exact or rounded success. The length is given separately from out because out
// carries the terminator for text: "-7" as STR is three bytes of out and a length of 2.
Case Ok(const char* name, DBTYPE src, Bytes in, DBTYPE dst, DBLENGTH cbMax, Bytes out, DBLENGTH length,
        BYTE precision = 0, BYTE scale = 0, DBDATACONVERT flags = 0) {
    return {name, src, std::move(in), dst, cbMax, std::move(out), length, DBSTATUS_S_OK, S_OK, precision, scale, flags};
}
// The length here is larger than what fits. For wide "abcdef" with 7 bytes of room, 2 go to the
// terminator and the remaining 5 hold two whole characters, so out is "ab" while the length is 12.
// A surrogate pair or a UTF-8 sequence that does not fit whole is left out entirely.
Case Truncated(const char* name, DBTYPE src, Bytes in, DBTYPE dst, DBLENGTH cbMax, Bytes out, DBLENGTH length) {
    return {name, src, std::move(in), dst, cbMax, std::move(out), length, DBSTATUS_S_TRUNCATED, S_OK};
}
// The room of 64 bytes is ample, so that lack of space cannot be the cause of the error. The empty
// out skips the comparison of the destination, and the length must be reset to 0.
Case Error(const char* name, DBTYPE src, Bytes in, DBTYPE dst, DBSTATUS status, BYTE precision = 0,
           BYTE scale = 0) {
    return {name, src, std::move(in), dst, 64, {}, 0, status, DB_E_ERRORSOCCURRED, precision, scale};
}
// For pairs of types that have no conversion whatever the value. The test reads the HRESULT set
// here and also asks CanConvert, so both methods must refuse the pair.
Case Unsupported(const char* name, DBTYPE src, Bytes in, DBTYPE dst) {
    return {name, src, std::move(in), dst, 64, {}, 0, DBSTATUS_E_BADACCESSOR, DB_E_UNSUPPORTEDCONVERSION};
}

// The table is built on the first call and kept for the process. Rows that expect a status not
// covered by the helpers, such as a dropped time of day or a null, are written out as plain
// initializers.
const std::vector<Case>& Cases() {
    // Rounding goes to the even neighbour on a tie: 2.5 gives 2 and 3.5 gives 4, and 12.345 at
    // scale 2 gives 1234. Range is judged after rounding: "99.995" at precision 4 and scale 2
    // becomes 10000, five digits, and overflows. Sign is judged before range: -300 to UI1 is a
    // sign mismatch, 300 an overflow. Since -0.4 rounds to 0 it fits UI4, but -1.5 does not.
    static const std::vector<Case> cases = {
        // Integers to every family.
        Ok("I4_to_WSTR", DBTYPE_I4, V<int32_t>(42), DBTYPE_WSTR, 64, WZ(u"42"), 4),
        Ok("I4_negative_to_STR", DBTYPE_I4, V<int32_t>(-7), DBTYPE_STR, 64, AZ("-7"), 2),
        Ok("I8_min_to_STR", DBTYPE_I8, V<int64_t>(INT64_MIN), DBTYPE_STR, 64, AZ("-9223372036854775808"), 20),
        Ok("UI4_to_I8", DBTYPE_UI4, V<uint32_t>(4000000000u), DBTYPE_I8, 0, V<int64_t>(4000000000), 8),
        Ok("UI2_to_WSTR", DBTYPE_UI2, V<uint16_t>(65535), DBTYPE_WSTR, 64, WZ(u"65535"), 10),
        Ok("I2_to_UI1", DBTYPE_I2, V<int16_t>(255), DBTYPE_UI1, 0, V<uint8_t>(255), 1),
        Ok("I4_to_I1_lowest", DBTYPE_I4, V<int32_t>(-128), DBTYPE_I1, 0, V<int8_t>(-128), 1),
        Error("I2_to_I1_overflow", DBTYPE_I2, V<int16_t>(-129), DBTYPE_I1, DBSTATUS_E_DATAOVERFLOW),
        Error("I8_to_I4_overflow", DBTYPE_I8, V<int64_t>(1ll << 40), DBTYPE_I4, DBSTATUS_E_DATAOVERFLOW),
        Error("UI2_to_I2_overflow", DBTYPE_UI2, V<uint16_t>(32768), DBTYPE_I2, DBSTATUS_E_DATAOVERFLOW),
        Error("I4_to_UI1_overflow", DBTYPE_I4, V<int32_t>(300), DBTYPE_UI1, DBSTATUS_E_DATAOVERFLOW),
        Error("I4_negative_to_UI4", DBTYPE_I4, V<int32_t>(-1), DBTYPE_UI4, DBSTATUS_E_SIGNMISMATCH),
        Error("I2_negative_to_UI1_sign_before_range", DBTYPE_I2, V<int16_t>(-300), DBTYPE_UI1,
              DBSTATUS_E_SIGNMISMATCH),
        Ok("I4_to_BOOL_true", DBTYPE_I4, V<int32_t>(5), DBTYPE_BOOL, 0, Bool(true), 2),
        Ok("I4_to_BOOL_false", DBTYPE_I4, V<int32_t>(0), DBTYPE_BOOL, 0, Bool(false), 2),
        Ok("I4_to_R8", DBTYPE_I4, V<int32_t>(-3), DBTYPE_R8, 0, V<double>(-3.0), 8),
        Ok("I4_to_CY", DBTYPE_I4, V<int32_t>(1234), DBTYPE_CY, 0, Cy(12340000), 8),
        Ok("I8_to_DECIMAL", DBTYPE_I8, V<int64_t>(-1234567890123), DBTYPE_DECIMAL, 0,
           Dec(0, true, 0, 1234567890123ull), 16),
        Ok("I4_to_NUMERIC", DBTYPE_I4, V<int32_t>(-5), DBTYPE_NUMERIC, 0, Num(5, 2, true, 500), 19, 5, 2),
        Error("I4_to_NUMERIC_overflow", DBTYPE_I4, V<int32_t>(123456), DBTYPE_NUMERIC, DBSTATUS_E_DATAOVERFLOW, 5,
              2),
        Ok("I4_to_DATE", DBTYPE_I4, V<int32_t>(2), DBTYPE_DATE, 0, V<double>(2.0), 8),
        Ok("I4_to_BYTES", DBTYPE_I4, V<int32_t>(0x01020304), DBTYPE_BYTES, 8, Bytes{4, 3, 2, 1}, 4),
        Unsupported("I4_to_DBDATE", DBTYPE_I4, V<int32_t>(1), DBTYPE_DBDATE),
        Unsupported("I4_to_GUID", DBTYPE_I4, V<int32_t>(1), DBTYPE_GUID),

        // Floating numbers: rounding half to even, overflow, text forms.
        Ok("R8_2_5_to_I4", DBTYPE_R8, V(2.5), DBTYPE_I4, 0, V<int32_t>(2), 4),
        Ok("R8_3_5_to_I4", DBTYPE_R8, V(3.5), DBTYPE_I4, 0, V<int32_t>(4), 4),
        Ok("R8_minus_2_5_to_I2", DBTYPE_R8, V(-2.5), DBTYPE_I2, 0, V<int16_t>(-2), 2),
        Ok("R8_minus_0_4_to_UI4", DBTYPE_R8, V(-0.4), DBTYPE_UI4, 0, V<uint32_t>(0), 4),
        Error("R8_minus_1_5_to_UI4", DBTYPE_R8, V(-1.5), DBTYPE_UI4, DBSTATUS_E_SIGNMISMATCH),
        Error("R8_to_I4_overflow", DBTYPE_R8, V(1e10), DBTYPE_I4, DBSTATUS_E_DATAOVERFLOW),
        Error("R8_to_R4_overflow", DBTYPE_R8, V(1e300), DBTYPE_R4, DBSTATUS_E_DATAOVERFLOW),
        Error("R8_NaN_to_I4", DBTYPE_R8, V(std::nan("")), DBTYPE_I4, DBSTATUS_E_CANTCONVERTVALUE),
        Ok("R8_to_WSTR", DBTYPE_R8, V(0.1), DBTYPE_WSTR, 64, WZ(u"0.1"), 6),
        Ok("R8_large_to_WSTR", DBTYPE_R8, V(1.5e20), DBTYPE_WSTR, 64, WZ(u"1.5E+20"), 14),
        Ok("R8_small_to_STR", DBTYPE_R8, V(-2.5e-7), DBTYPE_STR, 64, AZ("-2.5E-07"), 8),
        Ok("R8_to_STR", DBTYPE_R8, V(123.456), DBTYPE_STR, 64, AZ("123.456"), 7),
        Ok("R4_to_WSTR_seven_digits", DBTYPE_R4, V(0.1f), DBTYPE_WSTR, 64, WZ(u"0.1"), 6),
        Ok("R4_to_R8", DBTYPE_R4, V(0.5f), DBTYPE_R8, 0, V(0.5), 8),
        Ok("R8_to_NUMERIC_half_even", DBTYPE_R8, V(12.345), DBTYPE_NUMERIC, 0, Num(10, 2, false, 1234), 19, 10, 2),
        Ok("R8_to_CY", DBTYPE_R8, V(1.23456), DBTYPE_CY, 0, Cy(12346), 8),
        Ok("R8_to_BOOL", DBTYPE_R8, V(0.5), DBTYPE_BOOL, 0, Bool(true), 2),
        Ok("R8_to_DATE", DBTYPE_R8, V(45325.5), DBTYPE_DATE, 0, V(45325.5), 8),
        Unsupported("R8_to_DBTIMESTAMP", DBTYPE_R8, V(1.0), DBTYPE_DBTIMESTAMP),

        // Exact numbers.
        Ok("CY_to_WSTR", DBTYPE_CY, Cy(125000), DBTYPE_WSTR, 64, WZ(u"12.5"), 8),
        Ok("CY_to_I4_half_even", DBTYPE_CY, Cy(25000), DBTYPE_I4, 0, V<int32_t>(2), 4),
        Ok("CY_to_DECIMAL", DBTYPE_CY, Cy(-125000), DBTYPE_DECIMAL, 0, Dec(4, true, 0, 125000), 16),
        Ok("DECIMAL_to_WSTR", DBTYPE_DECIMAL, Dec(2, true, 0, 12345), DBTYPE_WSTR, 64, WZ(u"-123.45"), 14),
        Ok("DECIMAL_to_I2", DBTYPE_DECIMAL, Dec(2, true, 0, 12345), DBTYPE_I2, 0, V<int16_t>(-123), 2),
        Ok("DECIMAL_96bit_to_STR", DBTYPE_DECIMAL, Dec(0, false, 0xFFFFFFFF, ~0ull), DBTYPE_STR, 64,
           AZ("79228162514264337593543950335"), 29),
        Error("DECIMAL_to_CY_overflow", DBTYPE_DECIMAL, Dec(0, false, 1, 0), DBTYPE_CY, DBSTATUS_E_DATAOVERFLOW),
        Ok("NUMERIC_to_WSTR_keeps_scale", DBTYPE_NUMERIC, Num(10, 3, false, 1500), DBTYPE_WSTR, 64, WZ(u"1.500"),
           10),
        Ok("NUMERIC_to_R8", DBTYPE_NUMERIC, Num(10, 3, true, 1500), DBTYPE_R8, 0, V(-1.5), 8),
        Ok("NUMERIC_to_NUMERIC_rescaled", DBTYPE_NUMERIC, Num(10, 3, false, 1500), DBTYPE_NUMERIC, 0,
           Num(4, 1, false, 15), 19, 4, 1),
        Ok("NUMERIC_to_DECIMAL", DBTYPE_NUMERIC, Num(10, 3, false, 1500), DBTYPE_DECIMAL, 0,
           Dec(3, false, 0, 1500), 16),
        Error("NUMERIC_negative_to_UI2", DBTYPE_NUMERIC, Num(10, 0, true, 1), DBTYPE_UI2, DBSTATUS_E_SIGNMISMATCH),

        // Booleans.
        Ok("BOOL_true_to_WSTR", DBTYPE_BOOL, Bool(true), DBTYPE_WSTR, 64, WZ(u"True"), 8),
        Ok("BOOL_false_to_STR", DBTYPE_BOOL, Bool(false), DBTYPE_STR, 64, AZ("False"), 5),
        Ok("BOOL_true_to_I4", DBTYPE_BOOL, Bool(true), DBTYPE_I4, 0, V<int32_t>(-1), 4),
        Ok("BOOL_true_to_UI1", DBTYPE_BOOL, Bool(true), DBTYPE_UI1, 0, V<uint8_t>(1), 1),
        Ok("BOOL_true_to_R8", DBTYPE_BOOL, Bool(true), DBTYPE_R8, 0, V(-1.0), 8),
        Ok("BOOL_false_to_NUMERIC", DBTYPE_BOOL, Bool(false), DBTYPE_NUMERIC, 0, Num(3, 0, false, 0), 19, 3, 0),
        Unsupported("BOOL_to_DATE", DBTYPE_BOOL, Bool(true), DBTYPE_DATE),

        // Text to numbers: blanks, sign, point, exponent; bad text; range.
        Ok("WSTR_blanks_to_I4", DBTYPE_WSTR, W(u"  42  "), DBTYPE_I4, 0, V<int32_t>(42), 4),
        Ok("WSTR_exponent_to_I4", DBTYPE_WSTR, W(u"-12.5e1"), DBTYPE_I4, 0, V<int32_t>(-125), 4),
        Ok("WSTR_plus_fraction_to_I8", DBTYPE_WSTR, W(u"+3.5"), DBTYPE_I8, 0, V<int64_t>(4), 8),
        Ok("WSTR_exponent_to_I2", DBTYPE_WSTR, W(u"1E3"), DBTYPE_I2, 0, V<int16_t>(1000), 2),
        Ok("STR_leading_point_to_R8", DBTYPE_STR, A(".25"), DBTYPE_R8, 0, V(0.25), 8),
        Ok("WSTR_to_R8", DBTYPE_WSTR, W(u" 3.5e2 "), DBTYPE_R8, 0, V(350.0), 8),
        Ok("STR_to_R4", DBTYPE_STR, A("0.1"), DBTYPE_R4, 0, V(0.1f), 4),
        Ok("STR_to_CY", DBTYPE_STR, A("1234.5678"), DBTYPE_CY, 0, Cy(12345678), 8),
        Ok("WSTR_to_NUMERIC", DBTYPE_WSTR, W(u"123.456"), DBTYPE_NUMERIC, 0, Num(6, 2, false, 12346), 19, 6, 2),
        Ok("WSTR_to_DECIMAL", DBTYPE_WSTR, W(u"-0.10"), DBTYPE_DECIMAL, 0, Dec(2, true, 0, 10), 16),
        Ok("WSTR_underflow_to_R8", DBTYPE_WSTR, W(u"1e-400"), DBTYPE_R8, 0, V(0.0), 8),
        Error("WSTR_trailing_garbage_to_I4", DBTYPE_WSTR, W(u"12abc"), DBTYPE_I4, DBSTATUS_E_CANTCONVERTVALUE),
        Error("WSTR_empty_to_I4", DBTYPE_WSTR, W(u""), DBTYPE_I4, DBSTATUS_E_CANTCONVERTVALUE),
        Error("WSTR_point_only_to_R8", DBTYPE_WSTR, W(u"."), DBTYPE_R8, DBSTATUS_E_CANTCONVERTVALUE),
        Error("WSTR_inner_blank_to_I4", DBTYPE_WSTR, W(u"1 2"), DBTYPE_I4, DBSTATUS_E_CANTCONVERTVALUE),
        Error("WSTR_bare_exponent_to_R8", DBTYPE_WSTR, W(u"1e"), DBTYPE_R8, DBSTATUS_E_CANTCONVERTVALUE),
        Error("WSTR_to_I4_overflow", DBTYPE_WSTR, W(u"2147483648"), DBTYPE_I4, DBSTATUS_E_DATAOVERFLOW),
        Error("WSTR_negative_to_UI2", DBTYPE_WSTR, W(u"-1"), DBTYPE_UI2, DBSTATUS_E_SIGNMISMATCH),
        Error("WSTR_huge_negative_to_UI8", DBTYPE_WSTR, W(u"-1e50"), DBTYPE_UI8, DBSTATUS_E_SIGNMISMATCH),
        Error("WSTR_to_R8_overflow", DBTYPE_WSTR, W(u"1e400"), DBTYPE_R8, DBSTATUS_E_DATAOVERFLOW),
        Error("WSTR_to_DECIMAL_overflow", DBTYPE_WSTR, W(u"79228162514264337593543950336"), DBTYPE_DECIMAL,
              DBSTATUS_E_DATAOVERFLOW),
        Error("WSTR_to_NUMERIC_overflow", DBTYPE_WSTR, W(u"99.995"), DBTYPE_NUMERIC, DBSTATUS_E_DATAOVERFLOW, 4, 2),

        // Text to booleans.
        Ok("WSTR_True_to_BOOL", DBTYPE_WSTR, W(u" true "), DBTYPE_BOOL, 0, Bool(true), 2),
        Ok("STR_FALSE_to_BOOL", DBTYPE_STR, A("FALSE"), DBTYPE_BOOL, 0, Bool(false), 2),
        Ok("WSTR_minus_one_to_BOOL", DBTYPE_WSTR, W(u"-1"), DBTYPE_BOOL, 0, Bool(true), 2),
        Ok("WSTR_zero_to_BOOL", DBTYPE_WSTR, W(u"0"), DBTYPE_BOOL, 0, Bool(false), 2),
        Error("WSTR_yes_to_BOOL", DBTYPE_WSTR, W(u"yes"), DBTYPE_BOOL, DBSTATUS_E_CANTCONVERTVALUE),

        // Text to calendar values.
        Ok("WSTR_to_DBDATE", DBTYPE_WSTR, W(u"2024-02-29"), DBTYPE_DBDATE, 0, Date(2024, 2, 29), 6),
        Error("WSTR_no_leap_day_to_DBDATE", DBTYPE_WSTR, W(u"2023-02-29"), DBTYPE_DBDATE,
              DBSTATUS_E_CANTCONVERTVALUE),
        Ok("WSTR_to_DBTIMESTAMP_fraction", DBTYPE_WSTR, W(u"2024-02-03 04:05:06.7"), DBTYPE_DBTIMESTAMP, 0,
           Ts(2024, 2, 3, 4, 5, 6, 700000000), 16),
        Ok("WSTR_T_form_to_DBTIMESTAMP", DBTYPE_WSTR, W(u"2024-02-03T04:05:06"), DBTYPE_DBTIMESTAMP, 0,
           Ts(2024, 2, 3, 4, 5, 6, 0), 16),
        Ok("WSTR_date_only_to_DBTIMESTAMP", DBTYPE_WSTR, W(u"2024-02-03"), DBTYPE_DBTIMESTAMP, 0,
           Ts(2024, 2, 3, 0, 0, 0, 0), 16),
        {"WSTR_timestamp_to_DBDATE_drops_time", DBTYPE_WSTR, W(u"2024-02-03 04:05:06"), DBTYPE_DBDATE, 0,
         Date(2024, 2, 3), 6, DBSTATUS_S_TRUNCATED, S_OK},
        Ok("WSTR_to_DBTIME", DBTYPE_WSTR, W(u"04:05:06"), DBTYPE_DBTIME, 0, Time(4, 5, 6), 6),
        Ok("WSTR_to_DATE", DBTYPE_WSTR, W(u"2024-02-03 12:00:00"), DBTYPE_DATE, 0, V(45325.5), 8),
        Ok("WSTR_to_FILETIME", DBTYPE_WSTR, W(u"1970-01-01"), DBTYPE_FILETIME, 0, Ft(kUnixEpochTicks), 8),
        Error("WSTR_month_13_to_DBTIMESTAMP", DBTYPE_WSTR, W(u"2024-13-01"), DBTYPE_DBTIMESTAMP,
              DBSTATUS_E_CANTCONVERTVALUE),
        Error("WSTR_time_only_to_DBTIMESTAMP", DBTYPE_WSTR, W(u"04:05:06"), DBTYPE_DBTIMESTAMP,
              DBSTATUS_E_CANTCONVERTVALUE),
        Error("WSTR_words_to_DATE", DBTYPE_WSTR, W(u"not a date"), DBTYPE_DATE, DBSTATUS_E_CANTCONVERTVALUE),

        // Text to GUID and bytes.
        Ok("WSTR_to_GUID", DBTYPE_WSTR, W(u"{0C733A8D-2A1C-11CE-ADE5-00AA0044773D}"), DBTYPE_GUID, 0,
           V(IID_IDataConvert), 16),
        Ok("STR_lower_case_to_GUID", DBTYPE_STR, A("{0c733a8d-2a1c-11ce-ade5-00aa0044773d}"), DBTYPE_GUID, 0,
           V(IID_IDataConvert), 16),
        Error("WSTR_unbraced_to_GUID", DBTYPE_WSTR, W(u"0C733A8D-2A1C-11CE-ADE5-00AA0044773D"), DBTYPE_GUID,
              DBSTATUS_E_CANTCONVERTVALUE),
        Ok("WSTR_hex_to_BYTES", DBTYPE_WSTR, W(u"0aFF"), DBTYPE_BYTES, 8, Bytes{0x0A, 0xFF}, 2),
        Error("WSTR_odd_hex_to_BYTES", DBTYPE_WSTR, W(u"abc"), DBTYPE_BYTES, DBSTATUS_E_CANTCONVERTVALUE),
        Error("WSTR_non_hex_to_BYTES", DBTYPE_WSTR, W(u"zz"), DBTYPE_BYTES, DBSTATUS_E_CANTCONVERTVALUE),

        // Text to text, lengths and truncation.
        Ok("STR_utf8_to_WSTR", DBTYPE_STR, A("h\xC3\xA9llo"), DBTYPE_WSTR, 64, WZ(u"h\u00E9llo"), 10),
        Ok("WSTR_to_STR_utf8", DBTYPE_WSTR, W(u"h\u00E9llo"), DBTYPE_STR, 64, AZ("h\xC3\xA9llo"), 6),
        Ok("STR_exact_fit", DBTYPE_STR, A("abc"), DBTYPE_STR, 4, AZ("abc"), 3),
        Truncated("STR_one_short", DBTYPE_STR, A("abc"), DBTYPE_STR, 3, AZ("ab"), 3),
        Truncated("STR_to_STR_truncated", DBTYPE_STR, A("abcdef"), DBTYPE_STR, 4, AZ("abc"), 6),
        Truncated("WSTR_to_WSTR_truncated", DBTYPE_WSTR, W(u"abcdef"), DBTYPE_WSTR, 8, WZ(u"abc"), 12),
        Truncated("WSTR_odd_room_keeps_whole_chars", DBTYPE_WSTR, W(u"abcdef"), DBTYPE_WSTR, 7, WZ(u"ab"), 12),
        Truncated("WSTR_no_room_at_all", DBTYPE_WSTR, W(u"abc"), DBTYPE_WSTR, 0, Bytes{0xCC, 0xCC}, 6),
        Truncated("WSTR_to_STR_keeps_whole_sequence", DBTYPE_WSTR, W(u"h\u00E9llo"), DBTYPE_STR, 3, AZ("h"), 6),
        Truncated("WSTR_keeps_surrogate_pair_whole", DBTYPE_WSTR, W(u"a\U0001F600b"), DBTYPE_WSTR, 6, WZ(u"a"), 8),
        Truncated("I4_to_STR_truncated", DBTYPE_I4, V<int32_t>(12345), DBTYPE_STR, 3, AZ("12"), 5),
        Ok("STR_fixed_length_pads_blanks", DBTYPE_STR, A("ab"), DBTYPE_STR, 6, AZ("ab   "), 5, 0, 0,
           DBDATACONVERT_DSTISFIXEDLENGTH),
        Ok("STR_length_from_terminator", DBTYPE_STR, AZ("xyz"), DBTYPE_WSTR, 64, WZ(u"xyz"), 6, 0, 0,
           DBDATACONVERT_LENGTHFROMNTS),
        Ok("WSTR_embedded_NUL_kept_by_length", DBTYPE_WSTR, W(std::u16string_view(u"a\0b", 3)), DBTYPE_WSTR, 64,
           WZ(std::u16string_view(u"a\0b", 3)), 6),

        // Bytes.
        Ok("BYTES_to_WSTR_hex", DBTYPE_BYTES, Bytes{0xDE, 0xAD}, DBTYPE_WSTR, 64, WZ(u"DEAD"), 8),
        Ok("BYTES_to_STR_hex", DBTYPE_BYTES, Bytes{0x01, 0xAB}, DBTYPE_STR, 64, AZ("01AB"), 4),
        Ok("BYTES_to_BYTES", DBTYPE_BYTES, Bytes{1, 2, 3}, DBTYPE_BYTES, 3, Bytes{1, 2, 3}, 3),
        Truncated("BYTES_to_BYTES_truncated", DBTYPE_BYTES, Bytes{1, 2, 3}, DBTYPE_BYTES, 2, Bytes{1, 2, 0xCC}, 3),
        Ok("BYTES_to_GUID", DBTYPE_BYTES, V(IID_IDCInfo), DBTYPE_GUID, 0, V(IID_IDCInfo), 16),
        Error("BYTES_short_to_GUID", DBTYPE_BYTES, Bytes{1, 2, 3}, DBTYPE_GUID, DBSTATUS_E_CANTCONVERTVALUE),
        Unsupported("BYTES_to_I8", DBTYPE_BYTES, Bytes(8, 0), DBTYPE_I8),

        // Calendar values.
        Ok("DBDATE_to_WSTR", DBTYPE_DBDATE, Date(2024, 2, 3), DBTYPE_WSTR, 64, WZ(u"2024-02-03"), 20),
        Ok("DBDATE_to_DBTIMESTAMP", DBTYPE_DBDATE, Date(2024, 2, 3), DBTYPE_DBTIMESTAMP, 0,
           Ts(2024, 2, 3, 0, 0, 0, 0), 16),
        Ok("DBDATE_to_DATE", DBTYPE_DBDATE, Date(2024, 2, 3), DBTYPE_DATE, 0, V(45325.0), 8),
        Error("DBDATE_invalid_to_WSTR", DBTYPE_DBDATE, Date(2024, 2, 30), DBTYPE_WSTR, DBSTATUS_E_CANTCONVERTVALUE),
        Ok("DBDATE_invalid_to_DBDATE_copied", DBTYPE_DBDATE, Date(2024, 2, 30), DBTYPE_DBDATE, 0,
           Date(2024, 2, 30), 6),
        Unsupported("DBDATE_to_DBTIME", DBTYPE_DBDATE, Date(2024, 2, 3), DBTYPE_DBTIME),
        Unsupported("DBDATE_to_I4", DBTYPE_DBDATE, Date(2024, 2, 3), DBTYPE_I4),
        Ok("DBTIMESTAMP_to_WSTR_fraction", DBTYPE_DBTIMESTAMP, Ts(2024, 2, 3, 4, 5, 6, 500000000), DBTYPE_WSTR, 64,
           WZ(u"2024-02-03 04:05:06.5"), 42),
        Ok("DBTIMESTAMP_to_STR_nine_digits", DBTYPE_DBTIMESTAMP, Ts(2024, 2, 3, 4, 5, 6, 123456789), DBTYPE_STR, 64,
           AZ("2024-02-03 04:05:06.123456789"), 29),
        Ok("DBTIMESTAMP_to_STR_whole_second", DBTYPE_DBTIMESTAMP, Ts(1999, 12, 31, 23, 59, 59, 0), DBTYPE_STR, 64,
           AZ("1999-12-31 23:59:59"), 19),
        {"DBTIMESTAMP_to_DBDATE_drops_time", DBTYPE_DBTIMESTAMP, Ts(2024, 2, 3, 4, 5, 6, 0), DBTYPE_DBDATE, 0,
         Date(2024, 2, 3), 6, DBSTATUS_S_TRUNCATED, S_OK},
        {"DBTIMESTAMP_to_DBTIME_drops_fraction", DBTYPE_DBTIMESTAMP, Ts(2024, 2, 3, 4, 5, 6, 7), DBTYPE_DBTIME, 0,
         Time(4, 5, 6), 6, DBSTATUS_S_TRUNCATED, S_OK},
        Ok("DBTIMESTAMP_to_DATE", DBTYPE_DBTIMESTAMP, Ts(2024, 2, 3, 12, 0, 0, 0), DBTYPE_DATE, 0, V(45325.5), 8),
        Ok("DBTIMESTAMP_to_FILETIME", DBTYPE_DBTIMESTAMP, Ts(1970, 1, 1, 0, 0, 1, 500), DBTYPE_FILETIME, 0,
           Ft(kUnixEpochTicks + 10000005), 8),
        Error("DBTIMESTAMP_year_50_to_DATE", DBTYPE_DBTIMESTAMP, Ts(50, 1, 1, 0, 0, 0, 0), DBTYPE_DATE,
              DBSTATUS_E_DATAOVERFLOW),
        Error("DBTIMESTAMP_year_1600_to_FILETIME", DBTYPE_DBTIMESTAMP, Ts(1600, 1, 1, 0, 0, 0, 0), DBTYPE_FILETIME,
              DBSTATUS_E_DATAOVERFLOW),
        Error("DBTIMESTAMP_hour_25_to_WSTR", DBTYPE_DBTIMESTAMP, Ts(2024, 1, 1, 25, 0, 0, 0), DBTYPE_WSTR,
              DBSTATUS_E_CANTCONVERTVALUE),
        Ok("DATE_to_DBTIMESTAMP", DBTYPE_DATE, V(45325.5), DBTYPE_DBTIMESTAMP, 0, Ts(2024, 2, 3, 12, 0, 0, 0), 16),
        Ok("DATE_before_epoch_to_DBTIMESTAMP", DBTYPE_DATE, V(-1.25), DBTYPE_DBTIMESTAMP, 0,
           Ts(1899, 12, 29, 6, 0, 0, 0), 16),
        Ok("DATE_to_WSTR", DBTYPE_DATE, V(45325.5), DBTYPE_WSTR, 64, WZ(u"2024-02-03 12:00:00"), 38),
        Ok("DATE_to_I4_half_even", DBTYPE_DATE, V(45325.5), DBTYPE_I4, 0, V<int32_t>(45326), 4),
        Error("DATE_out_of_range_to_DBDATE", DBTYPE_DATE, V(1e9), DBTYPE_DBDATE, DBSTATUS_E_DATAOVERFLOW),
        Ok("FILETIME_to_DBTIMESTAMP", DBTYPE_FILETIME, Ft(kUnixEpochTicks + 10000005), DBTYPE_DBTIMESTAMP, 0,
           Ts(1970, 1, 1, 0, 0, 1, 500), 16),
        Ok("FILETIME_to_WSTR", DBTYPE_FILETIME, Ft(kUnixEpochTicks), DBTYPE_WSTR, 64, WZ(u"1970-01-01 00:00:00"), 38),
        Ok("DBTIME_to_WSTR", DBTYPE_DBTIME, Time(23, 59, 59), DBTYPE_WSTR, 64, WZ(u"23:59:59"), 16),
        Ok("DBTIME_to_DATE", DBTYPE_DBTIME, Time(6, 0, 0), DBTYPE_DATE, 0, V(0.25), 8),
        Error("DBTIME_invalid_to_STR", DBTYPE_DBTIME, Time(24, 0, 0), DBTYPE_STR, DBSTATUS_E_CANTCONVERTVALUE),
        Unsupported("DBTIME_to_DBTIMESTAMP", DBTYPE_DBTIME, Time(6, 0, 0), DBTYPE_DBTIMESTAMP),

        // GUIDs.
        Ok("GUID_to_WSTR_braced", DBTYPE_GUID, V(IID_IDataConvert), DBTYPE_WSTR, 128,
           WZ(u"{0C733A8D-2A1C-11CE-ADE5-00AA0044773D}"), 76),
        Ok("GUID_to_STR_braced", DBTYPE_GUID, V(CLSID_OLEDB_CONVERSIONLIBRARY), DBTYPE_STR, 64,
           AZ("{C8B522D1-5CF3-11CE-ADE5-00AA0044773D}"), 38),
        Ok("GUID_to_BYTES", DBTYPE_GUID, V(IID_IDataConvert), DBTYPE_BYTES, 16, V(IID_IDataConvert), 16),
        Truncated("GUID_to_STR_truncated", DBTYPE_GUID, V(IID_IDataConvert), DBTYPE_STR, 10, AZ("{0C733A8D"), 38),
        Unsupported("GUID_to_I4", DBTYPE_GUID, V(IID_IDataConvert), DBTYPE_I4),

        // Empty and null values.
        Ok("EMPTY_to_I4", DBTYPE_EMPTY, {}, DBTYPE_I4, 0, V<int32_t>(0), 4),
        Ok("EMPTY_to_WSTR", DBTYPE_EMPTY, {}, DBTYPE_WSTR, 64, WZ(u""), 0),
        Unsupported("EMPTY_to_DBDATE", DBTYPE_EMPTY, {}, DBTYPE_DBDATE),
        {"NULL_to_I4", DBTYPE_NULL, {}, DBTYPE_I4, 0, {}, 0, DBSTATUS_S_ISNULL, S_OK},
        Unsupported("I4_to_IUNKNOWN", DBTYPE_I4, V<int32_t>(1), DBTYPE_IUNKNOWN),
        Unsupported("IUNKNOWN_to_WSTR", DBTYPE_IUNKNOWN, V<void*>(nullptr), DBTYPE_WSTR),
        Unsupported("I4_to_ARRAY_of_I4", DBTYPE_I4, V<int32_t>(1), DBTYPE_I4 | DBTYPE_ARRAY),
    };
    // Calendar rows rest on DATE counting days from 1899-12-30, with the fraction added as time of
    // day: 45325.5 is noon on 2024-02-03, and -1.25 is 1899-12-29 at 06:00, because the day runs
    // backwards from the epoch while the fraction still runs forwards. Dropping a time or a
    // fraction of a second yields a truncated status, not an error.
    return cases;
}

// Joins the fixture's conversion object with the row supplied as the parameter, so each row runs
// as a test of its own with a fresh object.
class DataConvertCaseTest : public DataConvertTest, public ::testing::WithParamInterface<Case> {};

TEST_P(DataConvertCaseTest, ConvertsAsTheTableSays) {
    const Case& c = GetParam();
    // The source sits at an odd address, as a column inside a packed row does.
    Bytes srcBlock(c.in.size() + 3, 0);
    // The block has one byte before the value, which makes the address odd, and two zero bytes
    // after it. An empty input skips memcpy, whose source pointer might be null, yet still gives
    // the library a valid address.
    if (!c.in.empty())
        std::memcpy(srcBlock.data() + 1, c.in.data(), c.in.size());
    BYTE dst[256];
    // The filler shows what the library left alone. The row with no room at all expects CC CC
    // back, and the truncated BYTES row expects CC right after its two copied bytes.
    std::memset(dst, 0xCC, sizeof dst);
    // No row expects 12345 for the length or the status, so an output that the library forgets to
    // write fails the comparison.
    DBLENGTH cbLen = 12345;
    DBSTATUS status = 12345;
    DBLENGTH cbSrc = c.in.size();
    // With the length given as 0, the right answer can come only from scanning for the terminator.
    // Passing the real size would let the row succeed even if the flag were ignored.
    if (c.flags & DBDATACONVERT_LENGTHFROMNTS)
        cbSrc = 0;
    // The destination is shifted by one byte as well, so values such as double and DBTIMESTAMP are
    // written to an unaligned address.
    HRESULT hr = Convert(c.src, srcBlock.data() + 1, cbSrc, c.dst, dst + 1, c.cbMax, &cbLen, &status, c.precision,
                         c.scale, c.flags);
    EXPECT_EQ(hr, c.hr);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(cbLen, c.length);
    // Only as many bytes as the row names are compared. Error, unsupported and null rows name
    // none, so for those the destination is not examined.
    if (!c.out.empty()) {
        Bytes got(dst + 1, dst + 1 + c.out.size());
        EXPECT_EQ(got, c.out);
    }
    // Ties the two methods together: a pair that DataConvert rejects as unsupported must also be
    // denied by CanConvert.
    if (c.hr == DB_E_UNSUPPORTEDCONVERSION) {
        EXPECT_EQ(m_pConvert->CanConvert(c.src, c.dst), S_FALSE);
    }
}

// The generator uses the row's name in place of an index, so a failure names its case and a filter
// can pick one row even after rows are added or moved.
INSTANTIATE_TEST_SUITE_P(Table, DataConvertCaseTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- ownership
TEST_F(DataConvertTest, ByRefDestinationsAreTaskMemoryOwnedByTheCaller) {
    // With BYREF the destination receives a pointer to a block, and the length still describes the
    // text or bytes in it without the terminator.
    struct ByRefCase {
        DBTYPE src;
        Bytes in;
        DBTYPE dst;
        Bytes out;  // the block's bytes, terminator included
        DBLENGTH length;
    };
    const ByRefCase cases[] = {
        {DBTYPE_WSTR, W(u"value"), DBTYPE_WSTR | DBTYPE_BYREF, WZ(u"value"), 10},
        {DBTYPE_WSTR, W(u"h\u00E9"), DBTYPE_STR | DBTYPE_BYREF, AZ("h\xC3\xA9"), 3},
        {DBTYPE_I4, V<int32_t>(-12), DBTYPE_WSTR | DBTYPE_BYREF, WZ(u"-12"), 6},
        {DBTYPE_BYTES, Bytes{9, 8, 7}, DBTYPE_BYTES | DBTYPE_BYREF, Bytes{9, 8, 7}, 3},
        {DBTYPE_WSTR, W(u""), DBTYPE_WSTR | DBTYPE_BYREF, WZ(u""), 0},
    };
    for (const ByRefCase& c : cases) {
        void* pBlock = nullptr;
        DBLENGTH cbLen = 0;
        // Neither success nor null has the value 99, so the check below proves that the status was
        // written.
        DBSTATUS status = 99;
        // cbMax does not limit a block the library allocates.
        Bytes in = c.in;
        in.push_back(0);  // a valid address even for the empty text
        // The length comes from c.in, not from the extended copy, so the added zero byte is not
        // part of the value. The room of 1 byte is smaller than the pointer and than the blocks
        // expected here.
        ASSERT_EQ(Convert(c.src, in.data(), c.in.size(), c.dst, &pBlock, 1, &cbLen, &status), S_OK);
        EXPECT_EQ(status, DBSTATUS_S_OK);
        EXPECT_EQ(cbLen, c.length);
        // Holds for the empty text too: its block exists and contains just the terminator, with a
        // length of 0.
        ASSERT_NE(pBlock, nullptr);
        EXPECT_EQ(Bytes(static_cast<BYTE*>(pBlock), static_cast<BYTE*>(pBlock) + c.out.size()), c.out);
        // The block belongs to the caller from the moment the call succeeds, and it must go back
        // to the COM task allocator, not to free or delete.
        CoTaskMemFree(pBlock);
    }
}

TEST_F(DataConvertTest, ByRefDestinationIsNotAllocatedWhenTheValueFails) {
    // An address that no allocation can return. If it is still there after the call, the library
    // wrote neither a block nor a null, and there is nothing for the caller to free.
    void* pBlock = reinterpret_cast<void*>(0x1);
    DBSTATUS status = 0;
    DBLENGTH cbLen = 0;
    std::u16string bad = u"zz";
    // Four bytes are the two wide characters of "zz", which are not hexadecimal digits. The pair
    // of types is supported, so the failure belongs to the value.
    EXPECT_EQ(Convert(DBTYPE_WSTR, bad.data(), 4, DBTYPE_BYTES | DBTYPE_BYREF, &pBlock, 0, &cbLen, &status),
              DB_E_ERRORSOCCURRED);
    EXPECT_EQ(status, DBSTATUS_E_CANTCONVERTVALUE);
    EXPECT_EQ(pBlock, reinterpret_cast<void*>(0x1));
}

TEST_F(DataConvertTest, ByRefSourcesAreReadThroughTheirPointer) {
    std::u16string text = u"  17 ";
    // A BYREF source is passed as the address of a pointer to the data, hence the extra variable
    // whose address goes into the call.
    const char16_t* pText = text.data();
    int32_t value = 0;
    DBSTATUS status = 0;
    DBLENGTH cbLen = 0;
    // The length is that of the text in bytes, not of the pointer: five characters make 10. The
    // blanks around 17 are skipped as they are for text passed directly.
    ASSERT_EQ(Convert(DBTYPE_WSTR | DBTYPE_BYREF, &pText, text.size() * 2, DBTYPE_I4, &value, 0, &cbLen, &status),
              S_OK);
    EXPECT_EQ(value, 17);
    const char16_t* pNull = nullptr;
    // The outer address is valid and the pointer stored there is null. That counts as a bad value
    // with a status, unlike a null pSrc, which is refused with E_INVALIDARG.
    EXPECT_EQ(Convert(DBTYPE_WSTR | DBTYPE_BYREF, &pNull, 0, DBTYPE_I4, &value, 0, &cbLen, &status),
              DB_E_ERRORSOCCURRED);
    EXPECT_EQ(status, DBSTATUS_E_CANTCONVERTVALUE);
}

TEST_F(DataConvertTest, BstrDestinationAndSource) {
    BSTR bstr = nullptr;
    // Needs more than 32 bits, so a path that narrows the number to an I4 on the way would show in
    // the text.
    int64_t value = -9000000000;
    DBSTATUS status = 0;
    DBLENGTH cbLen = 0;
    ASSERT_EQ(Convert(DBTYPE_I8, &value, 8, DBTYPE_BSTR, &bstr, 0, &cbLen, &status), S_OK);
    // For a BSTR the reported length is that of the pointer stored in the destination. The length
    // of the text is asked of the string itself with SysStringLen.
    EXPECT_EQ(cbLen, sizeof(BSTR));
    ASSERT_NE(bstr, nullptr);
    EXPECT_EQ(std::u16string(bstr, SysStringLen(bstr)), u"-9000000000");
    double d = 0;
    // The source length is passed as 0, so the text can be read only by the length the BSTR
    // carries. The value -9e9 is exact in a double, which makes the equality test sound.
    ASSERT_EQ(Convert(DBTYPE_BSTR, &bstr, 0, DBTYPE_R8, &d, 0, &cbLen, &status), S_OK);
    EXPECT_EQ(d, -9e9);
    // The caller owns the string, and it served as a source in between without being consumed.
    SysFreeString(bstr);
}

// Shows which variant type stands for each source type. Types without a direct counterpart move to
// the nearest one: NUMERIC to VT_DECIMAL, the calendar structures to VT_DATE, and GUID and both
// kinds of text to VT_BSTR.
TEST_F(DataConvertTest, VariantDestinationHoldsTheValueInItsOwnType) {
    struct VariantCase {
        DBTYPE src;
        Bytes in;
        VARTYPE vt;
    };
    const VariantCase cases[] = {
        {DBTYPE_I4, V<int32_t>(-5), VT_I4},           {DBTYPE_UI8, V<uint64_t>(7), VT_UI8},
        {DBTYPE_R4, V(1.5f), VT_R4},                   {DBTYPE_BOOL, Bool(true), VT_BOOL},
        {DBTYPE_CY, Cy(10000), VT_CY},                 {DBTYPE_NUMERIC, Num(5, 2, true, 150), VT_DECIMAL},
        {DBTYPE_DBDATE, Date(2024, 2, 3), VT_DATE},    {DBTYPE_DBTIMESTAMP, Ts(2024, 2, 3, 12, 0, 0, 0), VT_DATE},
        {DBTYPE_WSTR, W(u"text"), VT_BSTR},            {DBTYPE_GUID, V(IID_IDCInfo), VT_BSTR},
        {DBTYPE_STR, A("narrow"), VT_BSTR},            {DBTYPE_EMPTY, {}, VT_EMPTY},
    };
    for (const VariantCase& c : cases) {
        VARIANT var;
        VariantInit(&var);
        DBSTATUS status = 0;
        DBLENGTH cbLen = 0;
        // The EMPTY row has no bytes, so its data pointer may be null; an empty source must
        // convert without needing one.
        ASSERT_EQ(Convert(c.src, c.in.data(), c.in.size(), DBTYPE_VARIANT, &var, 0, &cbLen, &status), S_OK)
            << c.src;
        EXPECT_EQ(var.vt, c.vt) << c.src;
        EXPECT_EQ(cbLen, sizeof(VARIANT));
        // Switches on the source type and not on vt, because several sources share a variant type
        // but expect different contents.
        switch (c.src) {
        case DBTYPE_I4: EXPECT_EQ(var.lVal, -5); break;
        case DBTYPE_UI8: EXPECT_EQ(var.ullVal, 7u); break;
        case DBTYPE_R4: EXPECT_EQ(var.fltVal, 1.5f); break;
        case DBTYPE_BOOL: EXPECT_EQ(var.boolVal, VARIANT_TRUE); break;
        case DBTYPE_CY: EXPECT_EQ(var.cyVal.int64, 10000); break;
        // The NUMERIC -1.50 arrives as magnitude 150 with scale 2, so the trailing zero is kept.
        // The sign changes its coding too, from 0 in DB_NUMERIC to DECIMAL_NEG.
        case DBTYPE_NUMERIC:
            EXPECT_EQ(var.decVal.scale, 2);
            EXPECT_EQ(var.decVal.sign, DECIMAL_NEG);
            EXPECT_EQ(var.decVal.Lo64, 150u);
            break;
        // 45325 is the number of days from 1899-12-30 to 2024-02-03; the timestamp row adds .5 for
        // noon.
        case DBTYPE_DBDATE: EXPECT_EQ(var.date, 45325.0); break;
        case DBTYPE_DBTIMESTAMP: EXPECT_EQ(var.date, 45325.5); break;
        case DBTYPE_WSTR: EXPECT_EQ(std::u16string(var.bstrVal), u"text"); break;
        case DBTYPE_GUID: EXPECT_EQ(std::u16string(var.bstrVal), u"{0C733A9C-2A1C-11CE-ADE5-00AA0044773D}"); break;
        case DBTYPE_STR: EXPECT_EQ(std::u16string(var.bstrVal), u"narrow"); break;
        default: break;
        }
        // Frees the string in the VT_BSTR rows. For the other rows it releases nothing and merely
        // resets the type.
        VariantClear(&var);
    }
}

TEST_F(DataConvertTest, VariantSourceConvertsTheValueItHolds) {
    VARIANT var;
    VariantInit(&var);
    var.vt = VT_BSTR;
    // The variant owns this string, so the VariantClear further down is what frees it.
    var.bstrVal = SysAllocString(u" 42 ");
    int32_t value = 0;
    DBSTATUS status = 0;
    DBLENGTH cbLen = 0;
    ASSERT_EQ(Convert(DBTYPE_VARIANT, &var, 0, DBTYPE_I4, &value, 0, &cbLen, &status), S_OK);
    EXPECT_EQ(value, 42);

    // A copy into a VARIANT is deep: both must be cleared.
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(Convert(DBTYPE_VARIANT, &var, 0, DBTYPE_VARIANT, &copy, 0, &cbLen, &status), S_OK);
    ASSERT_EQ(copy.vt, VT_BSTR);
    // If the two shared one string, the pair of VariantClear calls below would free it twice.
    EXPECT_NE(copy.bstrVal, var.bstrVal);
    EXPECT_EQ(std::u16string(copy.bstrVal), u" 42 ");
    VariantClear(&copy);
    VariantClear(&var);

    int32_t held = 7;
    // With VT_BYREF the variant only points at held and owns nothing, so it can be overwritten
    // later without a VariantClear. The earlier clear left var empty and ready for reuse.
    var.vt = VT_I4 | VT_BYREF;
    var.plVal = &held;
    char16_t text[8];
    ASSERT_EQ(Convert(DBTYPE_VARIANT, &var, 0, DBTYPE_WSTR, text, sizeof text, &cbLen, &status), S_OK);
    EXPECT_EQ(std::u16string(text), u"7");

    var.vt = VT_NULL;
    // A null inside the variant is treated like a null source status: the call succeeds, the
    // status says null and the length is 0. The old 42 in value says nothing about the result.
    EXPECT_EQ(Convert(DBTYPE_VARIANT, &var, 0, DBTYPE_I4, &value, 0, &cbLen, &status), S_OK);
    EXPECT_EQ(status, DBSTATUS_S_ISNULL);
    EXPECT_EQ(cbLen, 0u);
    EXPECT_EQ(Convert(DBTYPE_VARIANT, &var, 0, DBTYPE_VARIANT, &copy, 0, &cbLen, &status), S_OK);
    EXPECT_EQ(status, DBSTATUS_S_ISNULL);
    // A variant can express null itself, so this destination is written, while a text destination
    // given a null source status keeps its bytes.
    EXPECT_EQ(copy.vt, VT_NULL);

    // VARIANT converts to DBDATE, but not every value it can hold does.
    var.vt = VT_BOOL;
    var.boolVal = VARIANT_TRUE;
    DBDATE date{};
    // The error is reported for the value and not for the pair of types, since another variant
    // holding a date would convert. From a plain BOOL source the table expects an unsupported
    // conversion for DATE instead.
    EXPECT_EQ(Convert(DBTYPE_VARIANT, &var, 0, DBTYPE_DBDATE, &date, 0, &cbLen, &status), DB_E_ERRORSOCCURRED);
    EXPECT_EQ(status, DBSTATUS_E_CANTCONVERTVALUE);
}

// ---------------------------------------------------------------- statuses and arguments
TEST_F(DataConvertTest, NullSourceStatusGivesNullWithoutTouchingTheDestination) {
    int32_t value = 5;
    BYTE dst[8];
    // Filler by which the check of dst[0] tells an untouched buffer from one that received a
    // terminator or the digit 5.
    std::memset(dst, 0xCC, sizeof dst);
    DBSTATUS status = 0;
    // Must come back as 0, so a length left unwritten for a null would be caught.
    DBLENGTH cbLen = 99;
    EXPECT_EQ(Convert(DBTYPE_I4, &value, 4, DBTYPE_WSTR, dst, sizeof dst, &cbLen, &status, 0, 0, 0,
                      DBSTATUS_S_ISNULL),
              S_OK);
    EXPECT_EQ(status, DBSTATUS_S_ISNULL);
    EXPECT_EQ(cbLen, 0u);
    EXPECT_EQ(dst[0], 0xCC);
    // The source pointer is not needed for a null value.
    EXPECT_EQ(Convert(DBTYPE_I4, nullptr, 0, DBTYPE_WSTR, dst, sizeof dst, &cbLen, &status, 0, 0, 0,
                      DBSTATUS_S_ISNULL),
              S_OK);
    // A source status that carries no value is refused.
    EXPECT_EQ(Convert(DBTYPE_I4, &value, 4, DBTYPE_WSTR, dst, sizeof dst, &cbLen, &status, 0, 0, 0,
                      DBSTATUS_E_UNAVAILABLE),
              DB_E_ERRORSOCCURRED);
    // The complaint is about the status that was passed in, so it differs from the statuses for
    // values that fail to convert.
    EXPECT_EQ(status, DBSTATUS_E_BADSTATUS);
}

TEST_F(DataConvertTest, BadArgumentsAreRefused) {
    int32_t value = 5;
    char16_t text[8];
    DBSTATUS status = 0;
    DBLENGTH cbLen = 0;
    // The same null pointer is accepted when the source status says null; here the status claims a
    // value, so the address is required.
    EXPECT_EQ(Convert(DBTYPE_I4, nullptr, 4, DBTYPE_WSTR, text, sizeof text, &cbLen, &status), E_INVALIDARG);
    EXPECT_EQ(Convert(DBTYPE_I4, &value, 4, DBTYPE_WSTR, nullptr, sizeof text, &cbLen, &status), E_INVALIDARG);
    // The last argument is a flag bit the library does not accept. It must be refused and not
    // silently ignored.
    EXPECT_EQ(Convert(DBTYPE_I4, &value, 4, DBTYPE_WSTR, text, sizeof text, &cbLen, &status, 0, 0, 0x100),
              E_INVALIDARG);
    // A NUMERIC holds at most 38 digits, so precision 39 is invalid whatever the value is. The
    // next call fails for another reason: scale 6 asks for more digits after the point than the
    // precision of 5 has in all.
    EXPECT_EQ(Convert(DBTYPE_I4, &value, 4, DBTYPE_NUMERIC, text, 0, &cbLen, &status, 39, 0), E_INVALIDARG);
    EXPECT_EQ(Convert(DBTYPE_I4, &value, 4, DBTYPE_NUMERIC, text, 0, &cbLen, &status, 5, 6), E_INVALIDARG);
    // Length and status are optional.
    EXPECT_EQ(Convert(DBTYPE_I4, &value, 4, DBTYPE_WSTR, text, sizeof text, nullptr, nullptr), S_OK);
    EXPECT_EQ(std::u16string(text), u"5");
}

// CanConvert has three answers: S_OK for a conversion that exists, S_FALSE for valid types with
// none between them, and E_INVALIDARG for a type indicator that is itself malformed.
TEST_F(DataConvertTest, TypeIndicatorsOutsideTheStandardAreInvalid) {
    EXPECT_EQ(m_pConvert->CanConvert(999, DBTYPE_I4), E_INVALIDARG);
    // BYREF and ARRAY are modifiers that may not be combined, so the indicator is invalid even
    // though each is accepted alone elsewhere in these tests.
    EXPECT_EQ(m_pConvert->CanConvert(DBTYPE_I4, DBTYPE_WSTR | DBTYPE_BYREF | DBTYPE_ARRAY), E_INVALIDARG);
    EXPECT_EQ(m_pConvert->CanConvert(DBTYPE_I4 | DBTYPE_RESERVED, DBTYPE_I4), E_INVALIDARG);
    // A vector is a well-formed type that the library has no conversion for, hence S_FALSE and not
    // an argument error.
    EXPECT_EQ(m_pConvert->CanConvert(DBTYPE_I4 | DBTYPE_VECTOR, DBTYPE_I4), S_FALSE);
    // A block is allocated only for data of variable length, so a fixed-size type cannot be a
    // BYREF destination. As a source it can, as the next line shows.
    EXPECT_EQ(m_pConvert->CanConvert(DBTYPE_I4, DBTYPE_I4 | DBTYPE_BYREF), S_FALSE);
    EXPECT_EQ(m_pConvert->CanConvert(DBTYPE_I4 | DBTYPE_BYREF, DBTYPE_WSTR | DBTYPE_BYREF), S_OK);
}

// ---------------------------------------------------------------- the whole matrix
// A source value of each type that converts without error to every
// destination its type reaches; text names a value fit for the destination.
std::u16string TextFor(DBTYPE wDst) {
    // BYREF changes how the result is delivered and not which text is fit for it, so it is masked
    // off first.
    switch (wDst & ~DBTYPE_BYREF) {
    case DBTYPE_DBDATE: return u"2024-02-03";
    case DBTYPE_DBTIME: return u"04:05:06";
    case DBTYPE_DATE:
    case DBTYPE_DBTIMESTAMP:
    case DBTYPE_FILETIME: return u"2024-02-03 04:05:06";
    case DBTYPE_GUID: return u"{0C733A8D-2A1C-11CE-ADE5-00AA0044773D}";
    case DBTYPE_BYTES: return u"0A0B";
    case DBTYPE_BOOL: return u"True";
    // "1" reads as a number for the numeric types and is ordinary text for the string types. Types
    // that no text converts to also end here, where the content does not matter.
    default: return u"1";
    }
}

// Mostly the value one, which fits the narrowest integer and the NUMERIC(10, 2) used by the matrix
// test. Just the two text types depend on the destination.
Bytes SampleOf(DBTYPE wSrc, DBTYPE wDst) {
    switch (wSrc) {
    case DBTYPE_I1: return V<int8_t>(1);
    case DBTYPE_I2: return V<int16_t>(1);
    case DBTYPE_I4: return V<int32_t>(1);
    case DBTYPE_I8: return V<int64_t>(1);
    case DBTYPE_UI1: return V<uint8_t>(1);
    case DBTYPE_UI2: return V<uint16_t>(1);
    case DBTYPE_UI4: return V<uint32_t>(1);
    case DBTYPE_UI8: return V<uint64_t>(1);
    case DBTYPE_R4: return V(1.0f);
    case DBTYPE_R8: return V(1.0);
    // CY is scaled by 10000, so this is 1.
    case DBTYPE_CY: return Cy(10000);
    case DBTYPE_DECIMAL: return Dec(0, false, 0, 1);
    case DBTYPE_NUMERIC: return Num(5, 0, false, 1);
    case DBTYPE_BOOL: return Bool(true);
    case DBTYPE_DATE: return V(1.0);
    case DBTYPE_DBDATE: return Date(2024, 2, 3);
    case DBTYPE_DBTIME: return Time(4, 5, 6);
    case DBTYPE_DBTIMESTAMP: return Ts(2024, 2, 3, 0, 0, 0, 0);
    case DBTYPE_FILETIME: return Ft(kUnixEpochTicks);
    case DBTYPE_GUID: return V(IID_IDataConvert);
    // A GUID's 16 bytes are used because BYTES converts to GUID only at exactly that size; a
    // shorter block would fail there.
    case DBTYPE_BYTES: return V(IID_IDataConvert);
    case DBTYPE_STR: {
        std::u16string text = TextFor(wDst);
        // Narrowing one character at a time is correct because TextFor returns plain ASCII.
        return A(std::string(text.begin(), text.end()));
    }
    case DBTYPE_WSTR: return W(TextFor(wDst));
    // Reached by EMPTY and NULL, by types the library does not convert, and by BSTR and VARIANT,
    // for which the matrix test supplies its own source in place of these zeros.
    default: return Bytes(32, 0);
    }
}

// Returns memory with the routine that matches the way the library handed it over. BYREF is tested
// first, since with that bit set the comparisons with the bare types would not match. Fixed-size
// and inline results own nothing, and no branch applies to them.
void ReleaseResult(DBTYPE wDst, void* pDst) {
    if (wDst & DBTYPE_BYREF)
        CoTaskMemFree(*static_cast<void**>(pDst));
    else if (wDst == DBTYPE_BSTR)
        SysFreeString(*static_cast<BSTR*>(pDst));
    else if (wDst == DBTYPE_VARIANT)
        VariantClear(static_cast<VARIANT*>(pDst));
}

// Each pair is asked of CanConvert and then really converted, so a pair promised but not
// implemented, or implemented but denied, is reported with its two type numbers.
TEST_F(DataConvertTest, CanConvertAgreesWithDataConvertOverTheWholeMatrix) {
    const DBTYPE bases[] = {DBTYPE_EMPTY, DBTYPE_NULL, DBTYPE_I1, DBTYPE_I2, DBTYPE_I4, DBTYPE_I8, DBTYPE_UI1,
                            DBTYPE_UI2, DBTYPE_UI4, DBTYPE_UI8, DBTYPE_R4, DBTYPE_R8, DBTYPE_CY, DBTYPE_DECIMAL,
                            DBTYPE_NUMERIC, DBTYPE_BOOL, DBTYPE_DATE, DBTYPE_DBDATE, DBTYPE_DBTIME,
                            DBTYPE_DBTIMESTAMP, DBTYPE_FILETIME, DBTYPE_GUID, DBTYPE_BYTES, DBTYPE_STR, DBTYPE_WSTR,
                            DBTYPE_BSTR, DBTYPE_VARIANT, DBTYPE_IUNKNOWN, DBTYPE_IDISPATCH, DBTYPE_ERROR,
                            DBTYPE_VARNUMERIC, DBTYPE_UDT, DBTYPE_HCHAPTER, DBTYPE_PROPVARIANT};
    // The destinations are the 34 base types plus 32 BYREF forms, as EMPTY and NULL get none. With
    // 34 sources that makes 34 x 66 = 2244 pairs.
    std::vector<DBTYPE> dsts(std::begin(bases), std::end(bases));
    for (DBTYPE w : bases)
        if (w != DBTYPE_EMPTY && w != DBTYPE_NULL)
            dsts.push_back(w | DBTYPE_BYREF);
    int supported = 0;
    for (DBTYPE wSrc : bases) {
        for (DBTYPE wDst : dsts) {
            SCOPED_TRACE(::testing::Message() << "from " << wSrc << " to " << wDst);
            HRESULT hrCan = m_pConvert->CanConvert(wSrc, wDst);
            // Every indicator in the lists is valid, so E_INVALIDARG would be a mistake in itself.
            // It is excluded here because the branches below treat whatever is not S_OK as
            // S_FALSE.
            ASSERT_TRUE(hrCan == S_OK || hrCan == S_FALSE);
            // The source: its sample value, or for BSTR and VARIANT a string of
            // the sample text.
            Bytes in = SampleOf(wSrc, wDst);
            BSTR bstr = nullptr;
            VARIANT var;
            VariantInit(&var);
            const void* pSrc = in.data();
            // Here bstr and var refer to one and the same string. The single SysFreeString at the
            // end of the loop body releases it, and clearing var as well would free it twice.
            if (wSrc == DBTYPE_BSTR || wSrc == DBTYPE_VARIANT) {
                bstr = SysAllocString(TextFor(wDst).c_str());
                var.vt = VT_BSTR;
                var.bstrVal = bstr;
                pSrc = wSrc == DBTYPE_BSTR ? static_cast<const void*>(&bstr) : &var;
            }
            // Aligned because ReleaseResult reads a pointer or a VARIANT from it directly. The
            // longest text expected, a GUID in wide characters, needs 78 bytes with its
            // terminator.
            alignas(16) BYTE dst[128];
            DBLENGTH cbLen = 0;
            DBSTATUS status = 0;
            // For BSTR and VARIANT the length passed is that of the 32 unused sample bytes and so
            // has nothing to do with the text. Precision 10 and scale 2 leave room for the samples
            // in a NUMERIC.
            HRESULT hr = Convert(wSrc, pSrc, in.size(), wDst, dst, sizeof dst, &cbLen, &status, 10, 2);
            if (hrCan == S_OK) {
                ++supported;
                EXPECT_EQ(hr, S_OK);
                if (wSrc == DBTYPE_NULL) {
                    EXPECT_EQ(status, DBSTATUS_S_ISNULL);
                } else {
                    // Truncation counts as converted, since the question is whether the pair of
                    // types works, not whether the value survives whole.
                    EXPECT_TRUE(status == DBSTATUS_S_OK || status == DBSTATUS_S_TRUNCATED) << status;
                }
                // After a null the destination may still hold whatever was on the stack, and
                // releasing that as a pointer would crash.
                if (hr == S_OK && status != DBSTATUS_S_ISNULL)
                    ReleaseResult(wDst, dst);
            } else {
                EXPECT_EQ(hr, DB_E_UNSUPPORTEDCONVERSION);
                EXPECT_EQ(status, DBSTATUS_E_BADACCESSOR);
            }
            // Harmless for the other source types, where bstr is still null.
            SysFreeString(bstr);
        }
    }
    // Every source reaches text; the matrix is not empty by accident.
    EXPECT_GT(supported, 400);
}

// ---------------------------------------------------------------- sizes
TEST_F(DataConvertTest, ConversionSizeCoversTheTerminatorAndTheLongestText) {
    DBLENGTH cbDst = 0;
    // Without a source value the answer must cover the longest text of the type: 11 characters and
    // the terminator, two bytes each.
    EXPECT_EQ(m_pConvert->GetConversionSize(DBTYPE_I4, DBTYPE_WSTR, nullptr, &cbDst, nullptr), S_OK);
    EXPECT_EQ(cbDst, 24u);  // "-2147483648" and the terminator
    EXPECT_EQ(m_pConvert->GetConversionSize(DBTYPE_I4, DBTYPE_I8, nullptr, &cbDst, nullptr), S_OK);
    EXPECT_EQ(cbDst, 8u);
    std::u16string text = u"abc";
    DBLENGTH cbSrc = 6;
    // Three UTF-16 units could need up to nine bytes in UTF-8, yet the expected answer is 4. With
    // the text at hand the size is that of "abc" itself plus the terminator.
    EXPECT_EQ(m_pConvert->GetConversionSize(DBTYPE_WSTR, DBTYPE_STR, &cbSrc, &cbDst, text.data()), S_OK);
    EXPECT_EQ(cbDst, 4u);
    // No text is given, so the worst case counts. A UTF-8 byte yields at most one UTF-16 unit, so
    // 6 bytes need room for 6 units and a terminator: 7 x 2 = 14.
    EXPECT_EQ(m_pConvert->GetConversionSize(DBTYPE_STR, DBTYPE_WSTR, &cbSrc, &cbDst, nullptr), S_OK);
    EXPECT_EQ(cbDst, 14u);
    EXPECT_EQ(m_pConvert->GetConversionSize(DBTYPE_I4, DBTYPE_DBDATE, nullptr, &cbDst, nullptr),
              DB_E_UNSUPPORTEDCONVERSION);
    EXPECT_EQ(m_pConvert->GetConversionSize(DBTYPE_I4, DBTYPE_WSTR, nullptr, nullptr, nullptr), E_INVALIDARG);
}

// ---------------------------------------------------------------- IDCInfo
TEST_F(DataConvertTest, ConsumerVersionRoundTripsThroughDCInfo) {
    IDCInfo* pInfo = nullptr;
    // IDCInfo is reached from the conversion object and shares its lifetime, with a reference of
    // its own that is released at the end.
    ASSERT_EQ(m_pConvert->QueryInterface(IID_IDCInfo, reinterpret_cast<void**>(&pInfo)), S_OK);
    DCINFO set[1];
    set[0].eInfoType = DCINFOTYPE_VERSION;
    VariantInit(&set[0].vData);
    set[0].vData.vt = VT_UI4;
    set[0].vData.ulVal = 0x200;
    EXPECT_EQ(pInfo->SetInfo(1, set), S_OK);

    // The second entry is a type the library does not know. Passing a count of 1 or 2, or starting
    // at types + 1, selects full success, partial success or complete failure from one array.
    DCINFOTYPE types[2] = {DCINFOTYPE_VERSION, 77};
    DCINFO* got = nullptr;
    ASSERT_EQ(pInfo->GetInfo(1, types, &got), S_OK);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got[0].vData.vt, VT_UI4);
    EXPECT_EQ(got[0].vData.ulVal, 0x200u);
    // GetInfo returns one block for the whole array. The variants in it hold a plain number or
    // nothing, so there is no content to clear first.
    CoTaskMemFree(got);

    // One known entry is enough for a success code and a returned array. The unknown entry keeps
    // its place and is marked by VT_EMPTY, so the results still line up with the request.
    EXPECT_EQ(pInfo->GetInfo(2, types, &got), DB_S_ERRORSOCCURRED);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got[1].vData.vt, VT_EMPTY);
    CoTaskMemFree(got);
    // When no entry succeeds the code becomes an error and the pointer is set to null. It still
    // held the address of the block just freed, so the next check would notice if it were left
    // alone.
    EXPECT_EQ(pInfo->GetInfo(1, types + 1, &got), DB_E_ERRORSOCCURRED);
    EXPECT_EQ(got, nullptr);

    // Just the type is changed and the union still holds the number 0x200. The variant must
    // therefore not be passed to VariantClear, which would take that number for a string.
    set[0].vData.vt = VT_BSTR;  // the version is a VT_UI4
    EXPECT_EQ(pInfo->SetInfo(1, set), DB_E_ERRORSOCCURRED);
    EXPECT_EQ(pInfo->SetInfo(1, nullptr), E_INVALIDARG);
    EXPECT_EQ(pInfo->GetInfo(1, types, nullptr), E_INVALIDARG);

    IDataConvert* pBack = nullptr;
    ASSERT_EQ(pInfo->QueryInterface(IID_IDataConvert, reinterpret_cast<void**>(&pBack)), S_OK);
    // Coming back to the very same pointer shows that both interfaces belong to one object, not to
    // a helper object created by the query.
    EXPECT_EQ(pBack, m_pConvert);
    pBack->Release();
    pInfo->Release();
}

// ---------------------------------------------------------------- the server
TEST(DataConvertServer, RegistersItselfAndIsCreatedByClsid) {
    // Library::Get must come before registration, because its constructor redirects the registry
    // to the temporary store.
    Library& lib = Library::Get();
    ASSERT_NE(lib.Handle(), nullptr) << dlerror();
    auto pfnRegister = lib.Export<LPFNREGISTERSERVER>("DllRegisterServer");
    auto pfnUnregister = lib.Export<LPFNREGISTERSERVER>("DllUnregisterServer");
    auto pfnCanUnload = lib.Export<LPFNCANUNLOADNOW>("DllCanUnloadNow");
    // DllMain is looked up for its presence and not called. The other three are called below, so a
    // missing one has to stop the test here.
    ASSERT_TRUE(pfnRegister && pfnUnregister && pfnCanUnload && lib.Export<LPFNDLLMAIN>("DllMain"));
    ASSERT_EQ(pfnRegister(), S_OK);

    // InprocServer32 names the library by its absolute path.
    OLECHAR szClsid[CHARS_IN_GUID];
    // Gives the text form with braces, which is how class keys are named under CLSID.
    StringFromGUID2(CLSID_OLEDB_CONVERSIONLIBRARY, szClsid, CHARS_IN_GUID);
    std::u16string key = std::u16string(u"CLSID\\") + szClsid + u"\\InprocServer32";
    HKEY hKey = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &hKey), ERROR_SUCCESS);
    WCHAR path[PATH_MAX];
    // RegQueryValueExW takes the size of the buffer in bytes, not in characters, and overwrites it
    // with the size it stored.
    DWORD cb = sizeof path;
    DWORD type = 0;
    // The null value name asks for the key's default value, where the path of the library is kept.
    ASSERT_EQ(RegQueryValueExW(hKey, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path), &cb), ERROR_SUCCESS);
    RegCloseKey(hKey);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    char expected[PATH_MAX];
    // The build may give a relative path or one through a symbolic link, so it is resolved before
    // the comparison.
    ASSERT_NE(realpath(DATACONV_LIBRARY, expected), nullptr);
    // Widens byte by byte, so the comparison holds for paths made of ASCII characters.
    std::u16string expectedWide(expected, expected + std::strlen(expected));
    EXPECT_EQ(std::u16string(path), expectedWide);

    // S_FALSE, meaning that COM was already initialized on this thread, is also a success and also
    // needs the matching CoUninitialize.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    IDataConvert* pConvert = nullptr;
    // No path is passed, so the library has to be found through the registration made above. This
    // is what sets the test apart from those that ask the factory directly.
    ASSERT_EQ(CoCreateInstance(CLSID_OLEDB_CONVERSIONLIBRARY, nullptr, CLSCTX_INPROC_SERVER, IID_IDataConvert,
                               reinterpret_cast<void**>(&pConvert)),
              S_OK);
    ASSERT_NE(pConvert, nullptr);
    int32_t value = 12;
    char16_t text[4];
    DBSTATUS status = 0;
    EXPECT_EQ(pConvert->DataConvert(DBTYPE_I4, DBTYPE_WSTR, 4, nullptr, &value, text, sizeof text, DBSTATUS_S_OK,
                                    &status, 0, 0, 0),
              S_OK);
    EXPECT_EQ(std::u16string(text), u"12");
    // Any non-null outer object will do, because the request must be refused before it is used.
    // IID_IUnknown is the interface COM demands for aggregation, so the outer pointer remains the
    // sole reason to fail.
    IUnknown* pOuter = reinterpret_cast<IUnknown*>(pConvert);
    IUnknown* pAggregated = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_OLEDB_CONVERSIONLIBRARY, pOuter, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&pAggregated)),
              CLASS_E_NOAGGREGATION);
    // The live object must keep the module loaded; unloading now would leave pConvert pointing at
    // code that is gone.
    EXPECT_EQ(pfnCanUnload(), S_FALSE);
    // Released before CoUninitialize, which may unload the libraries that COM loaded.
    pConvert->Release();
    CoUninitialize();

    ASSERT_EQ(pfnUnregister(), S_OK);
    // Proves that the key itself is gone. No handle is opened when this succeeds, so there is
    // nothing to close.
    EXPECT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &hKey), ERROR_SUCCESS);
    EXPECT_EQ(pfnUnregister(), S_OK);  // unregistering twice is harmless
}

// Works without the fixture, whose conversion object would stay alive throughout and make the
// final check for S_OK fail.
TEST(DataConvertServer, ClassObjectServesOnlyItsClass) {
    Library& lib = Library::Get();
    ASSERT_NE(lib.Handle(), nullptr) << dlerror();
    auto pfnGet = lib.Export<LPFNGETCLASSOBJECT>("DllGetClassObject");
    auto pfnCanUnload = lib.Export<LPFNCANUNLOADNOW>("DllCanUnloadNow");
    // A non-null start value, so the check after the failed call shows that the library cleared
    // the output and did not just leave it.
    void* pv = reinterpret_cast<void*>(0x1);
    // An interface identifier is a well-formed GUID but not the class the library serves, which
    // makes it a handy unknown class.
    EXPECT_EQ(pfnGet(IID_IDataConvert, IID_IClassFactory, &pv), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(pv, nullptr);
    IClassFactory* pFactory = nullptr;
    ASSERT_EQ(pfnGet(CLSID_OLEDB_CONVERSIONLIBRARY, IID_IClassFactory, reinterpret_cast<void**>(&pFactory)), S_OK);
    EXPECT_EQ(pfnCanUnload(), S_FALSE);  // the factory reference holds the module
    IUnknown* p = nullptr;
    // The class is right and the interface is not one it has. The object made for the attempt must
    // be destroyed again, or the last check would find the module still in use.
    EXPECT_EQ(pFactory->CreateInstance(nullptr, IID_IRowset, reinterpret_cast<void**>(&p)), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    pFactory->Release();
    // Holds only when nothing is outstanding in the whole process, so it also depends on the
    // earlier tests having released their objects and factories.
    EXPECT_EQ(pfnCanUnload(), S_OK);
}

}  // namespace
