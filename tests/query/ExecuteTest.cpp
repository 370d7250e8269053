// Execute's own codes: the order of its stages, what it does with the data
// source's failures, and the count it hands back.
#include "QueryHarness.h"
#include "SqlText.h"

#include <gtest/gtest.h>

namespace {

// Each test runs its own CTestQuery objects against one document and one fake data source, m_data,
// which outlives them. So a reference a query failed to give back still shows in the counts
// TearDown checks.
class ExecuteTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_spDocument = NewDocument();
        ASSERT_TRUE(m_spDocument);
        m_data.m_pDocument = m_spDocument;
    }
    void TearDown() override {
        // Every reference Execute took is given back.
        EXPECT_EQ(m_data.m_cRef, 1u);
        if (m_spDocument) {
            // AddRef returns the new count, so 2 means m_spDocument was the one holder before the
            // call; a reference leaked by Execute would make it 3. The Release takes the probe's
            // own reference back.
            ULONG cRef = m_spDocument->AddRef();
            EXPECT_EQ(m_spDocument->Release(), cRef - 1);
            EXPECT_EQ(cRef, 2u);
        }
    }
    HRESULT Run(const char16_t* pszText, CTestQuery& query) {
        query.m_strCommandText = pszText;
        // 77 is a value no test expects, so a later check for 0 proves that Execute wrote the
        // count and did not just leave it alone.
        m_cRows = 77;
        return query.Execute(nullptr, &m_cRows);
    }

    CComPtr<IXMLDOMDocument> m_spDocument;
    CFakePrivateData m_data;
    DBROWCOUNT m_cRows = 77;
};

TEST_F(ExecuteTest, EmptyTextIsNoCommand) {
    CTestQuery query(&m_data);
    query.m_strCommandText.Empty();
    m_cRows = 5;
    EXPECT_EQ(query.Execute(nullptr, &m_cRows), DB_E_NOCOMMAND);
    EXPECT_EQ(m_cRows, 0);
    // The same query now gets its empty text by assignment instead of Empty(); both ways of having
    // no text must give the same code and a zeroed count.
    EXPECT_EQ(Run(u"", query), DB_E_NOCOMMAND);
    EXPECT_EQ(m_cRows, 0);
    // decided before the data source is asked for anything
    EXPECT_EQ(query.m_cGetPrivateData, 0);
}

struct CodeCase {
    const char16_t* text;
    HRESULT hr;
};

// gtest prints a failing parameter through this. The cut at 60 keeps s_Parens, over a million
// characters, out of the log.
void PrintTo(const CodeCase& c, std::ostream* os) {
    std::u16string s(c.text);
    for (char16_t ch : s.substr(0, 60)) *os << static_cast<char>(ch < 128 ? ch : '?');
}

class ExecuteCodes : public ExecuteTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(ExecuteCodes, ParseStageCodes) {
    CTestQuery query(&m_data);
    EXPECT_EQ(Run(GetParam().text, query), GetParam().hr);
    EXPECT_EQ(m_cRows, 0);
    EXPECT_EQ(query.m_aTables.GetCount(), 0u);  // nothing past the parse ran
    EXPECT_EQ(m_data.m_cGetDocument, 1);
}

// CodeCase keeps a bare pointer, so this string must live as long as the tests that read it. It
// holds 1 << 20 = 1048576 characters.
const std::u16string s_Parens(1 << 20, u'(');

INSTANTIATE_TEST_SUITE_P(
    Execute, ExecuteCodes,
    ::testing::Values(CodeCase{u" ", DB_E_ERRORSINCOMMAND}, CodeCase{u"\t\r\n", DB_E_ERRORSINCOMMAND},
                      CodeCase{u"UPDATE t", DB_E_ERRORSINCOMMAND},
                      CodeCase{u"UPDATE t SET a = 1", DB_E_UNSUPPORTEDCONVERSION},
                      CodeCase{u"update t set a = 1 where b = 2", DB_E_UNSUPPORTEDCONVERSION},
                      CodeCase{u"SELECT a FROM t;", DB_E_ERRORSINCOMMAND},
                      CodeCase{u"SELECT 'a FROM t", DB_E_ERRORSINCOMMAND},
                      CodeCase{u"SELECT a, FROM t", DB_E_ERRORSINCOMMAND},
                      CodeCase{s_Parens.c_str(), DB_E_ERRORSINCOMMAND}));

// Text that holds U+0000 is refused whole: the parser stops at the first
// U+0000, and would run the statement without what follows it.
TEST_F(ExecuteTest, TextHoldingNulIsRefused) {
    static const char16_t kWhereCut[] = u"SELECT id FROM Book\0 WHERE lang = 'zz'";
    static const char16_t kLeading[] = u"\0SELECT id FROM Book";
    static const char16_t kTrailing[] = u"SELECT id FROM Book\0";
    // The length comes from sizeof, which counts past an embedded U+0000; the - 1 drops the
    // literal's own terminator. kTrailing has 21 elements and gives 20 characters, the last of
    // them the U+0000 under test.
    const std::u16string texts[] = {
        std::u16string(kWhereCut, sizeof(kWhereCut) / sizeof(char16_t) - 1),
        std::u16string(kLeading, sizeof(kLeading) / sizeof(char16_t) - 1),
        std::u16string(kTrailing, sizeof(kTrailing) / sizeof(char16_t) - 1),
    };
    for (const std::u16string& text : texts) {
        SCOPED_TRACE(Narrow(text.c_str()));
        CTestQuery query(&m_data);
        // The counted constructor is needed here: assigning the bare pointer, as Run does, would
        // end the text at its first U+0000. The length check below makes sure nothing was cut.
        query.m_strCommandText = CComBSTR(static_cast<int>(text.size()), text.data());
        ASSERT_EQ(query.m_strCommandText.Length(), text.size());
        TakeErrorDescription();
        EXPECT_EQ(query.Execute(nullptr, &m_cRows), DB_E_ERRORSINCOMMAND);
        EXPECT_EQ(m_cRows, 0);
        EXPECT_EQ(Narrow(TakeErrorDescription().c_str()),
                  "The command text holds the character U+0000, which no statement may hold.");
        EXPECT_EQ(query.m_aTables.GetCount(), 0u);
    }
}

TEST_F(ExecuteTest, NullRowCountIsAccepted) {
    CTestQuery query(&m_data);
    query.m_strCommandText = u"UPDATE t SET a = 1";
    EXPECT_EQ(query.Execute(nullptr, nullptr), DB_E_UNSUPPORTEDCONVERSION);
    query.m_strCommandText.Empty();
    EXPECT_EQ(query.Execute(nullptr, nullptr), DB_E_NOCOMMAND);
}

// The data source is consulted before the text is parsed, and its failures
// pass up unchanged.
TEST_F(ExecuteTest, DataSourceFailuresPassUp) {
    const HRESULT hrOwn = static_cast<HRESULT>(0x80040E21L);
    {
        CTestQuery query(&m_data);
        query.m_hrPrivateData = hrOwn;
        // This text would be refused by the parser, so getting hrOwn back shows that the data
        // source was asked first.
        EXPECT_EQ(Run(u"not even sql", query), hrOwn);
        EXPECT_EQ(m_cRows, 0);
    }
    {
        CTestQuery query(nullptr);  // no data source behind the rowset
        EXPECT_EQ(Run(u"SELECT * FROM t", query), E_NOINTERFACE);
    }
    {
        m_data.m_hrDocument = E_ACCESSDENIED;
        CTestQuery query(&m_data);
        EXPECT_EQ(Run(u"not even sql", query), E_ACCESSDENIED);
        // m_data is shared by the blocks, so each failure is cleared before the next block;
        // otherwise the earlier stage would fail again and hide the one under test.
        m_data.m_hrDocument = S_OK;
    }
    {
        m_data.m_hrMaxStringLength = hrOwn;
        CTestQuery query(&m_data);
        EXPECT_EQ(Run(u"SELECT ;", query), hrOwn);
        m_data.m_hrMaxStringLength = S_OK;
    }
    {
        m_data.m_hrProtectMissingTables = E_UNEXPECTED;
        CTestQuery query(&m_data);
        EXPECT_EQ(Run(u"SELECT ;", query), E_UNEXPECTED);
        EXPECT_EQ(m_cRows, 0);
        m_data.m_hrProtectMissingTables = S_OK;
    }
}

TEST_F(ExecuteTest, OptionValuesAreKept) {
    m_data.m_lMaxStringLength = 4321;
    m_data.m_bProtectMissingTables = VARIANT_TRUE;
    CTestQuery query(&m_data);
    EXPECT_EQ(Run(u"UPDATE t SET a = 1", query), DB_E_UNSUPPORTEDCONVERSION);
    EXPECT_EQ(query.m_lMaxStringLength, 4321);
    EXPECT_EQ(query.m_bProtectMissingTables, VARIANT_TRUE);
}

}  // namespace

