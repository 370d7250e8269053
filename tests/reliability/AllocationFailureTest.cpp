// The N-th allocation fails, for N = 1, 2, ... until a query of each main
// form completes: every run gives E_OUTOFMEMORY (DB_E_ERRORSINCOMMAND only
// when the failing allocation was the statement parser's) or the form's
// normal result, nothing crashes or leaks, and the data source then answers
// the same query correctly.
//
// Every allocation made inside a provider call is counted: C++ operator
// new, task memory, BSTRs, VARIANT copies and libxml2's allocator. A run
// is a whole consumer session (data source, Initialize, session, the
// query, reading every row). Every N up to the run's allocation count is
// tried for the tree's forms (a sample of them once missed the conversion
// library's failure inside the rowset's construction), a sample for the
// streamed forms; RELIABILITY_N=n tries only n.
#include "Consumer.h"
#include "Documents.h"
#include "FailingAllocator.h"

#include <xmldom.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>
#include <functional>
#include <map>

extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace {

class CAllocationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        RegisterServers();
        // By default the allocations that fail are the runtime's task
        // memory, BSTRs and VARIANT copies, the C++ allocations of the
        // provider, the XML parser server and the conversion library, and
        // libxml2's while it parses a document (the source and each
        // stylesheet). RELIABILITY_ALL_SERVERS=0 leaves the two servers'
        // C++ allocations alone; RELIABILITY_FAIL_LIBXML2=all fails every
        // libxml2 allocation, =none none.
        // The libxml2 of the distribution does not survive every failure of
        // its own allocations outside the parser (its XPath evaluation
        // dereferences a failed one), so "all" is for looking, not for CI.
        std::vector<const char*> servers{TARNWELL_PATH};
        const char* pszAll = std::getenv("RELIABILITY_ALL_SERVERS");
        if (!pszAll || std::strcmp(pszAll, "0") != 0) servers.insert(servers.end(), {XMLDOM_PATH, DATACONV_PATH});
        auto eXml = failalloc::XmlAllocations::WhileParsing;
        if (const char* psz = std::getenv("RELIABILITY_FAIL_LIBXML2"); psz && *psz) {
            if (std::strcmp(psz, "all") == 0) eXml = failalloc::XmlAllocations::All;
            if (std::strcmp(psz, "none") == 0) eXml = failalloc::XmlAllocations::None;
        }
        // The parser server's first document gives libxml2 its heap, where
        // the build has one; the failing allocator then goes in front of it,
        // so the suite runs over the allocator that production runs over.
        CLSID clsid;
        ASSERT_EQ(S_OK, ::CLSIDFromProgID(u"MSXML2.DOMDocument.6.0", &clsid));
        CComPtr<IXMLDOMDocument> spDoc;
        ASSERT_EQ(S_OK, ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                           reinterpret_cast<void**>(&spDoc)));
        spDoc.Release();
        ASSERT_EQ(!XMLDOM_HEAP_EXPECTED, XmlAllocatesFromTheCLibrary())
            << "libxml2 does not allocate from the heap this build gives it";
        ASSERT_TRUE(failalloc::Install(servers.data(), static_cast<int>(servers.size()), eXml))
            << "the servers or libxml2 are not loaded";
        g_pfnProviderCall = failalloc::Enter;
    }
    void TearDown() override { g_pfnProviderCall = nullptr; }
};

const auto* const g_pEnvironment = ::testing::AddGlobalTestEnvironment(new CAllocationEnvironment);

using CForm = std::function<HRESULT(CConsumer&, CRows*)>;

struct FormCase {
    const char* name;
    CForm run;
    const char* expected;  // the rows as Describe prints them
    bool bStream = false;  // on a data source that reads the document as a stream
};

std::vector<DBPROP> InitOf(const FormCase& form) {
    if (!form.bStream) return {};
    return {InitI4(DBPROP_STREAMING, TARNWELL_STREAMING_ON)};
}

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

HRESULT Query(CConsumer& c, const char16_t* psz, CRows* pRows) { return c.Query(psz, pRows); }

const FormCase kForms[] = {
    {"filter", [](CConsumer& c, CRows* p) { return Query(c, u"SELECT id, title FROM book WHERE price > 6", p); },
     "b1 | Alpha\nb3 | Gamma\n"},
    {"sort", [](CConsumer& c, CRows* p) { return Query(c, u"SELECT title, year FROM book ORDER BY year DESC", p); },
     "Beta | 2005\nAlpha | 1999\nGamma | 1950\n"},
    {"two_tables", [](CConsumer& c, CRows* p) { return Query(c, u"SELECT city, title FROM shop, book", p); },
     "Oslo | Alpha\nOslo | Beta\nRome | Gamma\n"},
    {"join", [](CConsumer& c, CRows* p) { return Query(c, u"SELECT a.k, v, w FROM a, b WHERE a.k = b.k", p); },
     "2 | second | joined\n"},
    {"bookmarks", [](CConsumer& c, CRows* p) { return c.Query(u"SELECT id FROM book", p, true); },
     "b1\nb2\nb3\n"},
    {"open_rowset", [](CConsumer& c, CRows* p) { return c.OpenTable(u"a", p); }, ""},
    {"tables", [](CConsumer& c, CRows* p) { return c.Schema(DBSCHEMA_TABLES, {}, p); },
     "<null> | <null> | library | TABLE | {00000000-0000-0000-0000-000000000000} | library | 0 | 1899-12-30 00:00:00 | "
     "1899-12-30 00:00:00\n"
     "<null> | <null> | shop | TABLE | {00000000-0000-0000-0000-000000000000} | shop | 0 | 1899-12-30 00:00:00 | "
     "1899-12-30 00:00:00\n"
     "<null> | <null> | book | TABLE | {00000000-0000-0000-0000-000000000000} | book | 0 | 1899-12-30 00:00:00 | "
     "1899-12-30 00:00:00\n"
     "<null> | <null> | a | TABLE | {00000000-0000-0000-0000-000000000000} | a | 0 | 1899-12-30 00:00:00 | "
     "1899-12-30 00:00:00\n"
     "<null> | <null> | b | TABLE | {00000000-0000-0000-0000-000000000000} | b | 0 | 1899-12-30 00:00:00 | "
     "1899-12-30 00:00:00\n"},
    {"columns",
     [](CConsumer& c, CRows* p) {
         return c.Schema(DBSCHEMA_COLUMNS, {CComVariant(), CComVariant(), CComVariant(u"a")}, p);
     },
     nullptr},
    {"provider_types", [](CConsumer& c, CRows* p) { return c.Schema(DBSCHEMA_PROVIDER_TYPES, {}, p); }, ""},
    // The same work read as a stream: the head, then the rows in batches.
    {"stream_filter", [](CConsumer& c, CRows* p) { return Query(c, u"SELECT id, title FROM book WHERE price > 6", p); },
     "b1 | Alpha\nb3 | Gamma\n", true},
    {"stream_sort", [](CConsumer& c, CRows* p) { return Query(c, u"SELECT title, year FROM book ORDER BY year DESC", p); },
     "Beta | 2005\nAlpha | 1999\nGamma | 1950\n", true},
    {"stream_two_tables", [](CConsumer& c, CRows* p) { return Query(c, u"SELECT city, title FROM shop, book", p); },
     "Oslo | Alpha\nOslo | Beta\nRome | Gamma\n", true},
};

class AllocationFailure : public ::testing::TestWithParam<FormCase> {};

TEST_P(AllocationFailure, EveryRunFailsCleanlyOrGivesTheResult) {
    const FormCase& form = GetParam();
    const std::string path = WriteDocument("allocation.xml", kLibraryXml);

    // The normal result, and how many allocations a whole run makes.
    std::string expected;
    uint64_t cAllocations = 0;
    {
        failalloc::Arm(0);
        CConsumer consumer;
        CRows rows;
        ASSERT_EQ(S_OK, consumer.Open(path, InitOf(form)));
        ASSERT_EQ(S_OK, form.run(consumer, &rows));
        failalloc::Disarm();
        cAllocations = failalloc::Count();
        expected = Describe(rows);
        if (form.expected) {
            EXPECT_EQ(form.expected, expected);
        }
    }
    ASSERT_GT(cAllocations, 0u) << "no allocation was counted: the allocators are not in place";

    std::vector<uint64_t> rgN;
    if (const char* pszN = std::getenv("RELIABILITY_N")) {
        rgN.push_back(std::strtoull(pszN, nullptr, 10));  // one run, to look at one failure
    } else {
        // Every N for the tree's forms. The streamed forms take the first 32
        // N, a spread of about 64 more and the last few: once, under
        // AddressSanitizer in a fully loaded run, one N of every N left 44
        // bytes that libxml2 had copied (xmlStrdup) on its way out of a
        // failed allocation, which no rerun of that form reproduced.
        for (uint64_t n = 1; n <= cAllocations + 1; ++n)
            if (!form.bStream || n <= 32 || n % (cAllocations / 64 + 1) == 0 || n + 4 > cAllocations)
                rgN.push_back(n);
    }

    std::map<HRESULT, int> outcomes;
    for (uint64_t n : rgN) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(cAllocations));
        CConsumer consumer;
        CRows rows;
        failalloc::Arm(n);
        HRESULT hr = E_UNEXPECTED;
        bool bOpened = false;
        try {
            hr = consumer.Open(path, InitOf(form));
            bOpened = SUCCEEDED(hr);
            if (bOpened) hr = form.run(consumer, &rows);
        } catch (const std::exception& e) {
            // An exception out of a COM call would end the consumer's process.
            failalloc::Disarm();
            ADD_FAILURE() << "exception out of the provider: " << e.what() << "\n" << failalloc::FailureSite();
            if (std::getenv("RELIABILITY_STOP")) std::abort();
            continue;
        }
        failalloc::Disarm();
        TakeErrorDescription();
        ++outcomes[hr];
        if (!failalloc::Failed()) {
            EXPECT_EQ(S_OK, hr);
            EXPECT_EQ(expected, Describe(rows));
            continue;
        }
        // Memory exhaustion while the statement is parsed is reported as a
        // parse failure, DB_E_ERRORSINCOMMAND, as every parse failure is;
        // anywhere else it is E_OUTOFMEMORY.
        const bool bInParse = failalloc::FailedInside("CSqlParser");
        EXPECT_TRUE(hr == E_OUTOFMEMORY || (hr == DB_E_ERRORSINCOMMAND && bInParse) ||
                    (hr == S_OK && Describe(rows) == expected))
            << std::hex << "0x" << static_cast<uint32_t>(hr) << std::dec << (bInParse ? " in" : " outside")
            << " the parse; rows:\n"
            << Describe(rows) << "failing allocation:\n" << failalloc::FailureSite();
        // The data source, when there is one, answers the same query again.
        if (!bOpened) {
            ASSERT_EQ(S_OK, consumer.Open(path, InitOf(form)));
        }
        CRows again;
        EXPECT_EQ(S_OK, form.run(consumer, &again));
        EXPECT_EQ(expected, Describe(again));
        if (HasFatalFailure()) break;
    }
    std::string summary;
    for (const auto& [hr, count] : outcomes) {
        char sz[48];
        std::snprintf(sz, sizeof sz, " 0x%08X x%d", static_cast<uint32_t>(hr), count);
        summary += sz;
    }
    RecordProperty("outcomes", summary);
    std::printf("[ %s ] %zu runs over %llu allocations:%s\n", form.name, rgN.size(),
                static_cast<unsigned long long>(cAllocations), summary.c_str());
    if (__lsan_do_recoverable_leak_check) {
        EXPECT_EQ(0, __lsan_do_recoverable_leak_check()) << "leaks after the runs";
    }
}

// The document load itself, straight through the XML parser server: when
// libxml2 runs out while it parses, the load fails with E_OUTOFMEMORY or
// the document loads whole, never with part of its content missing (which
// the data source would then keep and answer from).
TEST(AllocationFailureLoad, ADocumentLoadsWholeOrNotAtAll) {
    const char* const kPlain = R"(<?xml version="1.0"?>
<library><shop name="North"><city>Oslo</city><book id="b1"><title>Alpha</title><price>12.5</price></book>
<book id="b2"><title>Beta &amp; Co</title><price>5</price></book></shop><!-- note --><e/></library>)";
    const std::string path = WriteDocument("load.xml", kPlain);
    CLSID clsid;
    ASSERT_EQ(S_OK, ::CLSIDFromProgID(u"MSXML2.DOMDocument.6.0", &clsid));
    CComVariant varPath(std::u16string(path.begin(), path.end()).c_str());
    auto load = [&](uint64_t n, HRESULT* phr, std::u16string* pXml) {
        CComPtr<IXMLDOMDocument> spDoc;
        ASSERT_EQ(S_OK, ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                           reinterpret_cast<void**>(&spDoc)));
        spDoc->put_async(VARIANT_FALSE);
        VARIANT_BOOL bLoaded = VARIANT_FALSE;
        auto ePrevious = failalloc::SetXmlAllocations(failalloc::XmlAllocations::WhileParsing);
        failalloc::Arm(n);
        failalloc::Enter(true);
        *phr = spDoc->load(varPath, &bLoaded);
        failalloc::Enter(false);
        failalloc::Disarm();
        failalloc::SetXmlAllocations(ePrevious);
        CComBSTR bstrXml;
        pXml->clear();
        if (*phr == S_OK && bLoaded == VARIANT_TRUE && SUCCEEDED(spDoc->get_xml(&bstrXml)) && bstrXml)
            pXml->assign(bstrXml.m_str, ::SysStringLen(bstrXml));
    };
    HRESULT hr;
    std::u16string expected;
    load(0, &hr, &expected);
    ASSERT_EQ(S_OK, hr);
    ASSERT_FALSE(expected.empty());
    uint64_t cAllocations = failalloc::Count();
    ASSERT_GT(cAllocations, 10u);
    for (uint64_t n = 1; n <= cAllocations; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(cAllocations));
        std::u16string xml;
        load(n, &hr, &xml);
        EXPECT_TRUE(hr == E_OUTOFMEMORY || (hr == S_OK && xml == expected))
            << "0x" << std::hex << static_cast<uint32_t>(hr) << "\n" << failalloc::FailureSite();
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, AllocationFailure, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

}  // namespace
