// Eight threads, each with a data source, session and commands of its own
// over the same files, run queries and schema rowsets in a loop, while two
// more threads keep asking the provider's module for class objects,
// creating and dropping data sources, asking whether it may unload and
// having the runtime free the servers that may.
// Every result must be the one a lone thread gets; a ThreadSanitizer build
// (-DTARNWELL_TSAN=ON) of the suite must report nothing.
//
// The loop runs for RELIABILITY_SECONDS seconds (default 2).
#include "Consumer.h"
#include "Documents.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct CWork {
    const char* name;
    std::function<HRESULT(CConsumer&, CRows*)> run;
    std::string expected;
};

std::vector<CWork> Works() {
    return {
        {"filter", [](CConsumer& c, CRows* p) { return c.Query(u"SELECT id, title FROM book WHERE price > 6", p); }, ""},
        {"sort", [](CConsumer& c, CRows* p) { return c.Query(u"SELECT title FROM book ORDER BY year DESC", p); }, ""},
        {"join", [](CConsumer& c, CRows* p) { return c.Query(u"SELECT a.k, v, w FROM a, b WHERE a.k = b.k", p); }, ""},
        {"two_tables", [](CConsumer& c, CRows* p) { return c.Query(u"SELECT city, title FROM shop, book", p, true); }, ""},
        // Row ids name elements by their place in the document, so every
        // thread's own load gives the lone thread's.
        {"rowid",
         [](CConsumer& c, CRows* p) { return c.Query(u"SELECT shop.rowid, book.rowid, id FROM shop, book", p); },
         ""},
        {"tables", [](CConsumer& c, CRows* p) { return c.Schema(DBSCHEMA_TABLES, {}, p); }, ""},
        {"columns",
         [](CConsumer& c, CRows* p) {
             return c.Schema(DBSCHEMA_COLUMNS, {CComVariant(), CComVariant(), CComVariant(u"book")}, p);
         },
         ""},
        {"open_rowset", [](CConsumer& c, CRows* p) { return c.OpenTable(u"shop", p); }, ""},
        {"bad_statement", [](CConsumer& c, CRows* p) { return c.Query(u"SELECT FROM WHERE", p); }, ""},
    };
}

double Seconds() {
    const char* psz = std::getenv("RELIABILITY_SECONDS");
    double d = psz ? std::atof(psz) : 2.0;
    return d > 0 ? d : 2.0;
}

class ConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterServers();
        m_strPath = WriteDocument("concurrency.xml", kLibraryXml);
        m_works = Works();
        // What a lone thread gets.
        CConsumer consumer;
        ASSERT_EQ(S_OK, consumer.Open(m_strPath));
        for (CWork& work : m_works) {
            CRows rows;
            HRESULT hr = work.run(consumer, &rows);
            EXPECT_EQ(std::string(work.name) == "bad_statement" ? DB_E_ERRORSINCOMMAND : S_OK, hr) << work.name;
            work.expected = std::to_string(hr) + "\n" + Describe(rows);
        }
    }

    void Fail(const std::string& what) {
        ++m_cFailures;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_rgMessages.size() < 10) m_rgMessages.push_back(what);
    }

    std::string m_strPath;
    std::vector<CWork> m_works;
    std::atomic<int> m_cFailures{0};
    std::mutex m_mutex;
    std::vector<std::string> m_rgMessages;
};

TEST_F(ConcurrencyTest, QueriesAndClassObjectsFromManyThreads) {
    constexpr int kQueryThreads = 8;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds());
    std::atomic<long> cRuns{0}, cActivations{0};

    CLSID clsid;
    ASSERT_EQ(S_OK, ::CLSIDFromProgID(u"Tarnwell.XML", &clsid));
    void* hProvider = dlopen(TARNWELL_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(nullptr, hProvider);
    auto pfnGetClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(hProvider, "DllGetClassObject"));
    auto pfnCanUnloadNow = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(dlsym(hProvider, "DllCanUnloadNow"));
    ASSERT_TRUE(pfnGetClassObject && pfnCanUnloadNow);

    std::vector<std::thread> threads;
    for (int t = 0; t < kQueryThreads; ++t) {
        threads.emplace_back([&, t] {
            ::CoInitialize(nullptr);
            {
                CConsumer consumer;
                HRESULT hr = consumer.Open(m_strPath);
                if (FAILED(hr)) Fail("thread " + std::to_string(t) + ": Open failed " + std::to_string(hr));
                for (size_t i = static_cast<size_t>(t); SUCCEEDED(hr) && std::chrono::steady_clock::now() < deadline; ++i) {
                    const CWork& work = m_works[i % m_works.size()];
                    CRows rows;
                    HRESULT hrWork = work.run(consumer, &rows);
                    std::string got = std::to_string(hrWork) + "\n" + Describe(rows);
                    if (got != work.expected) Fail(std::string(work.name) + " gave\n" + got + "instead of\n" + work.expected);
                    TakeErrorDescription();
                    ++cRuns;
                    // Now and then a fresh data source, so that loads overlap too.
                    if (i % 16 == 15) {
                        hr = consumer.Open(m_strPath);
                        if (FAILED(hr)) Fail("reopening failed " + std::to_string(hr));
                    }
                }
            }
            ::CoUninitialize();
        });
    }
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            ::CoInitialize(nullptr);
            while (std::chrono::steady_clock::now() < deadline) {
                IClassFactory* pFactory = nullptr;
                HRESULT hr = pfnGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&pFactory));
                if (FAILED(hr) || !pFactory) {
                    Fail("DllGetClassObject failed " + std::to_string(hr));
                    break;
                }
                IUnknown* pUnk = nullptr;
                hr = pFactory->CreateInstance(nullptr, IID_IDBInitialize, reinterpret_cast<void**>(&pUnk));
                if (FAILED(hr) || !pUnk) Fail("CreateInstance failed " + std::to_string(hr));
                if (t == 0) pFactory->LockServer(TRUE);
                // Objects are alive: the module must not be unloadable.
                if (pfnCanUnloadNow() != S_FALSE) Fail("DllCanUnloadNow allowed unloading with objects alive");
                if (t == 0) pFactory->LockServer(FALSE);
                if (pUnk) pUnk->Release();
                pFactory->Release();

                IDBInitialize* pInit = nullptr;
                hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDBInitialize,
                                        reinterpret_cast<void**>(&pInit));
                if (FAILED(hr) || !pInit) Fail("CoCreateInstance failed " + std::to_string(hr));
                if (pInit) pInit->Release();
                pfnCanUnloadNow();
                // The runtime asks every server it loaded whether it may go,
                // while the other threads hold objects of this one.
                if (t == 1) ::CoFreeUnusedLibraries();
                ++cActivations;
            }
            ::CoUninitialize();
        });
    }
    for (std::thread& thread : threads) thread.join();
    dlclose(hProvider);

    for (const std::string& message : m_rgMessages) ADD_FAILURE() << message;
    EXPECT_EQ(0, m_cFailures.load());
    EXPECT_GT(cRuns.load(), kQueryThreads);
    EXPECT_GT(cActivations.load(), 0);
    // Everything is released: the module may go.
    EXPECT_EQ(S_OK, pfnCanUnloadNow());
    std::printf("[ concurrency ] %ld query runs, %ld activations\n", cRuns.load(), cActivations.load());
}

}  // namespace
