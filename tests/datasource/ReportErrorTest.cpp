// ReportErrorTest.cpp - the error record of a report, built from the
// module's messages or from a text.
//
// The report runs inside this program, with the provider's message table
// compiled in, so that texts no loaded document produces (a null reason)
// can be tried too. The store holds the class's ProgID or nothing.
#include <comrt.h>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>

#include "datasource/ReportError.h"
#include "server/ProviderIds.h"

namespace {

// Calls ReportError directly and checks both its return value and the record it leaves on the
// thread. SetUp points COMRT_REGISTRY at a path in a fresh directory before anything touches the
// registry, and RegisterProgId adds the entry from which a record's source is taken. Take removes
// the record as it reads it, so it must follow the report it checks. U8 narrows one code unit at a
// time, which is enough only for ASCII texts, and turns a null BSTR into an empty string.
std::string U8(BSTR b) {
    std::string s;
    for (UINT i = 0; b && i < SysStringLen(b); ++i) s += static_cast<char>(b[i]);
    return s;
}

struct Record {
    bool present = false;
    GUID guid = GUID_NULL;
    std::string source, description, helpFile;
    DWORD helpContext = 0;
};

// Without a posted record the defaults of Record come back, with present false.
Record Take() {
    Record r;
    IErrorInfo* p = nullptr;
    if (GetErrorInfo(0, &p) != S_OK || !p) return r;
    r.present = true;
    BSTR b = nullptr;
    p->GetGUID(&r.guid);
    p->GetSource(&b);
    r.source = U8(b);
    SysFreeString(b);
    // Reset after each free, so that a getter which fails without writing b does not lead to the
    // old string being freed again.
    b = nullptr;
    p->GetDescription(&b);
    r.description = U8(b);
    SysFreeString(b);
    b = nullptr;
    p->GetHelpFile(&b);
    r.helpFile = U8(b);
    SysFreeString(b);
    p->GetHelpContext(&r.helpContext);
    p->Release();
    return r;
}

class ReportErrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tarnwell-report-XXXXXX";
        // mkdtemp replaces the X characters in place, so the template has to be a writable array.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        setenv("COMRT_REGISTRY", (m_dir + "/registry.reg").c_str(), 1);
        SetErrorInfo(0, nullptr);
    }
    void TearDown() override {
        SetErrorInfo(0, nullptr);
        unsetenv("COMRT_REGISTRY");
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::filesystem::remove_all(m_dir, ec);
    }
    // What the class script writes for the ProgID lookup.
    void RegisterProgId() {
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\" TARNWELL_CLSID_XMLSOURCE_TEXT u"\\ProgID", 0, nullptr,
                                  0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        const char16_t sz[] = TARNWELL_PROGID;
        // The null name selects the key's default value. The size is in bytes and sizeof includes
        // the terminating null, as REG_SZ expects: u"AB" would count 6.
        ASSERT_EQ(RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(sz), sizeof sz), ERROR_SUCCESS);
        RegCloseKey(h);
    }
    std::string m_dir;
};

TEST_F(ReportErrorTest, MessagesAndTexts) {
    RegisterProgId();
    struct Case {
        const char* label;
        // Held as a function so that the report runs inside the loop, right before its record is
        // taken. The argument's type, unsigned or string pointer, picks the kind of report, which
        // is why the null text needs a cast.
        std::function<HRESULT()> report;
        // For a message this is 0x80040000 plus its number: 1000 is 0x3E8 and gives 0x800403E8,
        // and 4242 is 0x1092 and gives 0x80041092 even though the table has no such text.
        HRESULT hrExpected;
        const char* description;
    } cases[] = {
        {"message 1000", [] { return ReportError(CLSID_XMLSource, 1000u); }, static_cast<HRESULT>(0x800403E8),
         "The XML data source requires MS XML Parser 4.0 to be installed."},
        {"message 1001", [] { return ReportError(CLSID_XMLSource, 1001u); }, static_cast<HRESULT>(0x800403E9),
         "The XML file could not be found or contained errors."},
        {"a number the table lacks", [] { return ReportError(CLSID_XMLSource, 4242u); },
         static_cast<HRESULT>(0x80041092), "Unknown Error"},
        {"a text", [] { return ReportError(CLSID_XMLSource, u"Unexpected end of file"); }, DISP_E_EXCEPTION,
         "Unexpected end of file"},
        {"an empty text", [] { return ReportError(CLSID_XMLSource, u""); }, DISP_E_EXCEPTION, ""},
        {"a null text stands for message 0",
         [] { return ReportError(CLSID_XMLSource, static_cast<LPCOLESTR>(nullptr)); },
         static_cast<HRESULT>(0x80040000), "Unknown Error"},
        {"a given HRESULT is kept",
         [] { return ReportError(CLSID_XMLSource, u"text", 0, nullptr, GUID_NULL, E_ACCESSDENIED); },
         E_ACCESSDENIED, "text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.report(), c.hrExpected);
        // Taking the record also clears it, so a case that posts nothing cannot pass on the
        // previous one's record.
        Record r = Take();
        EXPECT_TRUE(r.present);
        EXPECT_EQ(r.description, c.description);
        EXPECT_EQ(r.source, "Tarnwell.XML.1");
        EXPECT_EQ(r.guid, GUID_NULL);
    }
}

TEST_F(ReportErrorTest, SourceIsEmptyWithoutARegisteredProgId) {
    EXPECT_EQ(ReportError(CLSID_XMLSource, 1000u), static_cast<HRESULT>(0x800403E8));
    Record r = Take();
    EXPECT_TRUE(r.present);
    // No ProgID was written to this test's store. The lookup costs the record only its source; the
    // message and HRESULT stay as they are.
    EXPECT_EQ(r.source, "");
    EXPECT_EQ(r.description, "The XML data source requires MS XML Parser 4.0 to be installed.");
}

TEST_F(ReportErrorTest, HelpGoesInOnlyWithBothParts) {
    const GUID iid = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    // A help context without a help file: the 7 is dropped and the context reads 0, while the
    // interface GUID is still recorded.
    ReportError(CLSID_XMLSource, u"a", 7, nullptr, iid);
    Record r = Take();
    EXPECT_EQ(r.helpContext, 0u);
    EXPECT_EQ(r.helpFile, "");
    EXPECT_EQ(r.guid, iid);
    ReportError(CLSID_XMLSource, u"a", 7, u"help.chm");
    r = Take();
    EXPECT_EQ(r.helpContext, 7u);
    EXPECT_EQ(r.helpFile, "help.chm");
}

}  // namespace
