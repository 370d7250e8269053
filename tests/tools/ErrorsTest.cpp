// HRESULTs named and explained, and the shape of a failure report.
#include "Errors.h"

#include <oledb.h>

#include <gtest/gtest.h>

namespace tarnwell {
namespace {

// Each row pairs a code with the exact label expected for it. HRESULT_FROM_WIN32(1234) has no
// symbolic Win32 name here, so its label keeps the decimal number, and 1234 is 0x4D2, which gives
// 0x800704D2. The last two rows cover codes with neither a name nor a message number, where the
// label is the bare hex value.
TEST(HResultLabel, NameAndHex) {
    const struct {
        HRESULT hr;
        const char* label;
    } cases[] = {
        {DB_E_NOTABLE, "DB_E_NOTABLE (0x80040E37)"},
        {DB_E_ERRORSINCOMMAND, "DB_E_ERRORSINCOMMAND (0x80040E14)"},
        {DB_E_ERRORSOCCURRED, "DB_E_ERRORSOCCURRED (0x80040E21)"},
        {DB_E_NOCOMMAND, "DB_E_NOCOMMAND (0x80040E0C)"},
        {DB_E_UNSUPPORTEDCONVERSION, "DB_E_UNSUPPORTEDCONVERSION (0x80040E1D)"},
        {DB_E_BADBINDINFO, "DB_E_BADBINDINFO (0x80040E08)"},
        {DB_E_BADTABLEID, "DB_E_BADTABLEID (0x80040E3C)"},
        {DB_S_ERRORSOCCURRED, "DB_S_ERRORSOCCURRED (0x00040EDA)"},
        {DISP_E_EXCEPTION, "DISP_E_EXCEPTION (0x80020009)"},
        {E_INVALIDARG, "E_INVALIDARG (0x80070057)"},
        {E_FAIL, "E_FAIL (0x80004005)"},
        {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG (0x80040154)"},
        {CO_E_CLASSSTRING, "CO_E_CLASSSTRING (0x800401F3)"},
        {static_cast<HRESULT>(0x800403E8), "provider message 1000 (0x800403E8)"},
        {static_cast<HRESULT>(0x800403E9), "provider message 1001 (0x800403E9)"},
        {HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), "HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) (0x8007007E)"},
        {HRESULT_FROM_WIN32(1234), "HRESULT_FROM_WIN32(1234) (0x800704D2)"},
        {static_cast<HRESULT>(0x80040E61), "HRESULT 0x80040E61"},
        {static_cast<HRESULT>(0x8BADF00D), "HRESULT 0x8BADF00D"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HResultLabel(c.hr), c.label);
        // Codes without a name must still yield some explanation. The label is streamed so that a
        // failing row can be told from the others.
        EXPECT_FALSE(HResultExplanation(c.hr).empty()) << c.label;
    }
}

TEST(FormatFailure, NamesExplainsAndQuotesTheProvider) {
    ProviderFailure failure(static_cast<HRESULT>(0x800403E9), "opening the data source",
                            "The XML file could not be found or contained errors.", "Tarnwell.XML.1");
    // The middle line is built by calling HResultExplanation, so rewording an explanation does not
    // break this test. Only the layout and the quoted provider text are fixed here.
    EXPECT_EQ(FormatFailure(failure),
              "tarnwell: opening the data source failed: provider message 1001 (0x800403E9)\n"
              "  " + HResultExplanation(failure.hr) + "\n"
              "  Provider message (Tarnwell.XML.1): The XML file could not be found or contained errors.\n");

    // Description and source are empty and the fifth argument carries one line per refused
    // property, the two lines being joined by a newline.
    ProviderFailure refused(DB_E_ERRORSOCCURRED, "setting the data source's properties", "", "",
                            "\"Max String Length\" (1001): DBPROPSTATUS_BADVALUE: the value was refused\n"
                            "\"XML Root\" (1000): DBPROPSTATUS_NOTSUPPORTED: the provider does not have this property");
    std::string text = FormatFailure(refused);
    // Searching backwards from position 0 can only match at the start, so this checks the prefix.
    EXPECT_EQ(text.rfind("tarnwell: setting the data source's properties failed: DB_E_ERRORSOCCURRED (0x80040E21)\n", 0),
              0u);
    // The leading newline and two spaces prove that each property line is indented, the second as
    // well as the first.
    EXPECT_NE(text.find("\n  \"Max String Length\" (1001): DBPROPSTATUS_BADVALUE"), std::string::npos);
    EXPECT_NE(text.find("\n  \"XML Root\" (1000): DBPROPSTATUS_NOTSUPPORTED"), std::string::npos);
    // An empty description must drop the whole provider line.
    EXPECT_EQ(text.find("Provider message"), std::string::npos);
}

TEST(TakeErrorInfo, ReadsWhatTheCalleePostedOnce) {
    ICreateErrorInfo* pCreate = nullptr;
    ASSERT_EQ(CreateErrorInfo(&pCreate), S_OK);
    pCreate->SetDescription(const_cast<LPOLESTR>(u"Document not well-formed: line 3\n"));
    pCreate->SetSource(const_cast<LPOLESTR>(u"Tarnwell.XML.1"));
    IErrorInfo* pInfo = nullptr;
    ASSERT_EQ(pCreate->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&pInfo)), S_OK);
    // The error object has to be posted before Check runs, because Check picks it up from the
    // thread. SetErrorInfo holds its own reference, so both local ones can be released.
    SetErrorInfo(0, pInfo);
    pInfo->Release();
    pCreate->Release();

    try {
        Check(DISP_E_EXCEPTION, "running the query");
        // Reached only if Check returns instead of throwing.
        FAIL() << "no failure";
    } catch (const ProviderFailure& f) {
        EXPECT_EQ(f.hr, DISP_E_EXCEPTION);
        EXPECT_EQ(f.context, "running the query");
        // The posted text ended in a newline, which must be gone from the exception.
        EXPECT_EQ(f.description, "Document not well-formed: line 3");
        EXPECT_EQ(f.source, "Tarnwell.XML.1");
    }
    // Taken, so a later failure does not repeat it.
    std::string description, source;
    TakeErrorInfo(&description, &source);
    EXPECT_EQ(description, "");
    // S_FALSE is a success code, so Check hands it back unchanged rather than throwing.
    EXPECT_EQ(Check(S_FALSE, "anything"), S_FALSE);
}

}  // namespace
}  // namespace tarnwell
