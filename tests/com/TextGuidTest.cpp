// GUID strings, UTF-8/UTF-16 conversion, file attributes, thread locale,
// critical sections and interlocked counters.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "TempRegistry.h"

namespace {

// Checks the text, file, locale and locking helpers against fixed expected results. GUIDs are
// formatted and parsed back, and tables of UTF-8 and UTF-16 pairs are converted in each direction,
// with malformed input included. The conversions are called twice, first without a buffer to learn
// the length and then with one of exactly that size. The two fixtures derive from the temporary
// registry fixture, one for its private store and the other for its directory, and the thread
// tests need neither.
DEFINE_GUID(kGuid, 0x0123ABCD, 0x4567, 0x89EF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF);

// A string that is not a GUID may be a ProgID, looked up in a private store.
class GuidTest : public CTempRegistryTest {};

TEST_F(GuidTest, StringFormRoundTrip) {
    WCHAR buf[CHARS_IN_GUID];
    // The result counts the terminator: 38 characters from brace to brace, plus one.
    ASSERT_EQ(StringFromGUID2(kGuid, buf, CHARS_IN_GUID), CHARS_IN_GUID);
    EXPECT_EQ(std::u16string(buf), u"{0123ABCD-4567-89EF-0123-456789ABCDEF}");
    // One unit too few gives 0, as the string is not shortened to fit.
    EXPECT_EQ(StringFromGUID2(kGuid, buf, CHARS_IN_GUID - 1), 0);

    LPOLESTR psz = nullptr;
    ASSERT_EQ(StringFromCLSID(kGuid, &psz), S_OK);
    EXPECT_EQ(std::u16string(psz), u"{0123ABCD-4567-89EF-0123-456789ABCDEF}");
    // StringFromCLSID allocated the string, so the caller has to free it with the task allocator.
    CoTaskMemFree(psz);

    GUID g;
    // Hex digits are accepted in lower case, although the output is in upper case.
    ASSERT_EQ(IIDFromString(u"{0123abcd-4567-89ef-0123-456789abcdef}", &g), S_OK);
    EXPECT_EQ(g, kGuid);
    ASSERT_EQ(CLSIDFromString(u"{0123ABCD-4567-89EF-0123-456789ABCDEF}", &g), S_OK);
    EXPECT_EQ(g, kGuid);

    // In order: empty, no braces, no closing brace, a digit that is not hex, a misplaced hyphen,
    // and text after the closing brace.
    for (const char16_t* bad : {u"", u"0123ABCD-4567-89EF-0123-456789ABCDEF", u"{0123ABCD-4567-89EF-0123-456789ABCDEF",
                                u"{0123ABCD-4567-89EF-0123-456789ABCDEG}", u"{0123ABCD-4567-89EF0-123-456789ABCDEF}",
                                u"{0123ABCD-4567-89EF-0123-456789ABCDEF}x"}) {
        EXPECT_EQ(IIDFromString(bad, &g), E_INVALIDARG) << std::string(bad, bad + lstrlenW(bad));
        // The same text gives a different error here, since CLSIDFromString also accepts ProgIDs
        // and none of these is registered in the private store.
        EXPECT_EQ(CLSIDFromString(bad, &g), CO_E_CLASSSTRING) << std::string(bad, bad + lstrlenW(bad));
    }
}

struct TextCase {
    std::string utf8;
    std::u16string utf16;
};

TEST(TextTest, Utf8ToUtf16) {
    const TextCase cases[] = {
        {"plain", u"plain"},
        {"\xC3\xA9t\xC3\xA9", u"\u00e9t\u00e9"},
        {"\xE2\x82\xAC", u"\u20ac"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},  // a surrogate pair
        // Each maximal invalid piece becomes one U+FFFD.
        {"a\x80z", u"a\ufffdz"},
        {"\xE2\x82", u"\ufffd"},              // a truncated sequence
        {"\xC0\xAF", u"\ufffd\ufffd"},        // an overlong form
        {"\xED\xA0\x80", u"\ufffd\ufffd\ufffd"},  // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},  // beyond U+10FFFF
        {"\xFF", u"\ufffd"},
    };
    for (const TextCase& c : cases) {
        // The explicit length leaves the terminator out, so n counts only the text. The second
        // call passes CP_ACP and must give the same result, which shows that both code pages mean
        // UTF-8.
        int n = MultiByteToWideChar(CP_UTF8, 0, c.utf8.data(), static_cast<int>(c.utf8.size()), nullptr, 0);
        std::u16string out(n, u'\0');
        ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, c.utf8.data(), static_cast<int>(c.utf8.size()), out.data(), n), n);
        EXPECT_EQ(out, c.utf16) << c.utf8;
    }
    WCHAR buf[8];
    // With this flag a malformed byte fails the whole call and is not replaced by U+FFFD.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\x80", 2, buf, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    // -1 takes the terminator along; a short buffer fails and says so.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, buf, 8), 4);
    EXPECT_EQ(buf[3], 0);
    // Three units hold the letters but not the terminator that -1 asks for, so the call fails.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, buf, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", -1, buf, 8), 0);  // no other code page here
}

TEST(TextTest, Utf16ToUtf8) {
    const TextCase cases[] = {
        {"plain", u"plain"},
        {"\xC3\xA9", u"\u00e9"},
        {"\xE2\x82\xAC", u"\u20ac"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"a?z", std::u16string(u"a") + char16_t(0xD800) + u"z"},  // an unpaired surrogate
        {"?", std::u16string(1, char16_t(0xDC00))},
    };
    for (const TextCase& c : cases) {
        int cch = static_cast<int>(c.utf16.size());
        int n = WideCharToMultiByte(CP_UTF8, 0, c.utf16.data(), cch, nullptr, 0, nullptr, nullptr);
        std::string out(n, '\0');
        // Starts as neither TRUE nor FALSE, so the check below also proves that the call wrote it.
        BOOL used = -1;
        ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, c.utf16.data(), cch, out.data(), n, nullptr, &used), n);
        EXPECT_EQ(out, c.utf8);
        // In these cases a question mark appears only where a surrogate was replaced, so its
        // presence tells whether the flag should be set.
        EXPECT_EQ(used, c.utf8.find('?') != std::string::npos ? TRUE : FALSE) << c.utf8;
    }
    char buf[8];
    std::u16string lone(1, char16_t(0xD83D));
    // The caller's "*" takes the place of the default question mark for an unpaired surrogate.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone.data(), 1, buf, 8, "*", nullptr), 1);
    EXPECT_EQ(buf[0], '*');
    // A character is written whole or the call fails.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20ac", 1, buf, 2, nullptr, nullptr), 0);
    // The euro sign takes three bytes in UTF-8 and the call was given two.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"ab", -1, buf, 8, nullptr, nullptr), 3);
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(lstrlenW(u"four"), 4);
    EXPECT_EQ(lstrlenW(nullptr), 0);
}

class FileTest : public CTempRegistryTest {};

TEST_F(FileTest, AttributesTellFilesFromFoldersAndMissingNames) {
    std::string file = m_dir + "/doc.xml";
    // The stream is a temporary, so the file is written and closed by the end of this statement.
    std::ofstream(file) << "<a/>";
    EXPECT_EQ(GetFileAttributesA(file.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesA(m_dir.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(GetFileAttributesA((m_dir + "/missing.xml").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesA("C:\\Xml\\test.xml"), INVALID_FILE_ATTRIBUTES);
}

TEST(ThreadTest, LocaleIsPerThread) {
    EXPECT_EQ(GetThreadLocale(), 0x0409u);
    EXPECT_TRUE(SetThreadLocale(LOCALE_SYSTEM_DEFAULT));
    LCID other = 0;
    // A new thread starts with the default locale and does not inherit the one just set here.
    std::thread([&] { other = GetThreadLocale(); }).join();
    EXPECT_EQ(other, 0x0409u);
    EXPECT_EQ(GetThreadLocale(), static_cast<LCID>(LOCALE_SYSTEM_DEFAULT));
    // Puts the default back, because later tests may run on this same thread.
    SetThreadLocale(0x0409);
}

TEST(ThreadTest, CriticalSectionsNestAndExclude) {
    CRITICAL_SECTION cs;
    ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&cs, 0));
    constexpr int kThreads = 4, kRounds = 10000;
    long plain = 0;  // guarded by cs only
    LONG volatile counted = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                EnterCriticalSection(&cs);
                // Each entry needs its own leave: after the first of the two leaves, the section
                // is still held.
                EnterCriticalSection(&cs);  // the owner may enter again
                ++plain;
                LeaveCriticalSection(&cs);
                LeaveCriticalSection(&cs);
                // Runs after the section is released, so the total is right only if the increment
                // itself is atomic.
                InterlockedIncrement(&counted);
            }
        });
    }
    for (auto& t : threads) t.join();
    // An update lost between threads would leave less than 4 * 10000 = 40000.
    EXPECT_EQ(plain, kThreads * kRounds);
    EXPECT_EQ(counted, kThreads * kRounds);
    // The call returns the value after the decrement, 39999.
    EXPECT_EQ(InterlockedDecrement(&counted), kThreads * kRounds - 1);
    DeleteCriticalSection(&cs);
}

}  // namespace
