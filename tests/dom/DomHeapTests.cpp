// The server's heap: libxml2 allocates from it once the server has started,
// blocks libxml2 took before go back where they came from, blocks of every
// size the heap made go back to the heap, the server stays loaded for
// libxml2's sake, and a program's own allocator for libxml2 is left alone.
// Each case runs in a process of its own, since the allocator is the
// process's.
#include "DomHeap.h"
#include "DomTestSupport.h"

#include <libxml/xmlmemory.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

using namespace domtest;

namespace {

// Exit codes of the child processes: 0 is success, the others say which
// expectation failed.
enum : int { kOk = 0, kNoDocument, kNotLoaded, kWrongAllocator, kBadBlock, kNotUsed, kUnloaded, kNoCap };

bool LoadsAndTransforms() {
    auto doc = NewDocument();
    if (!doc) return false;
    LoadResult r = LoadText(doc.get(), "<Shelf><Book id='1'><Title>Heron</Title></Book></Shelf>");
    if (!r.loaded) return false;
    auto sheet = NewDocument();
    if (!sheet) return false;
    r = LoadText(sheet.get(),
                 "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                 "<xsl:template match='/'><R><xsl:value-of select='//Title'/></R></xsl:template>"
                 "</xsl:stylesheet>");
    if (!r.loaded) return false;
    Bstr out;
    if (doc->transformNode(sheet.get(), out.out()) != S_OK) return false;
    return out.str().find("<R>Heron</R>") != std::string::npos;
}

bool IsDefaultAllocator() {
    xmlFreeFunc pfnFree;
    xmlMallocFunc pfnMalloc, pfnAtomic;
    xmlReallocFunc pfnRealloc;
    xmlStrdupFunc pfnStrdup;
    xmlGcMemGet(&pfnFree, &pfnMalloc, &pfnAtomic, &pfnRealloc, &pfnStrdup);
    return pfnFree == &free && pfnMalloc == &malloc && pfnRealloc == &realloc;
}

std::atomic<long> g_cProgramAllocations{0};
void* ProgramMalloc(size_t cb) {
    ++g_cProgramAllocations;
    return malloc(cb);
}
void* ProgramRealloc(void* p, size_t cb) {
    ++g_cProgramAllocations;
    return realloc(p, cb);
}
char* ProgramStrdup(const char* psz) {
    ++g_cProgramAllocations;
    return strdup(psz);
}

bool ServerLoaded() {
    void* h = dlopen(XMLDOM_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (!h) return false;
    dlclose(h);
    return true;
}

}  // namespace

TEST(DomHeap, TakesOverTheDefaultAllocatorAndKeepsEarlierBlocksSound) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Blocks of the C library's allocator, taken before the server started.
            char* pEarly = static_cast<char*>(xmlMalloc(64));
            char* pGrown = static_cast<char*>(xmlMalloc(16));
            std::strcpy(pEarly, "early");
            std::strcpy(pGrown, "grown");
            if (!LoadsAndTransforms()) _Exit(kNoDocument);
            if (IsDefaultAllocator() != !XMLDOM_HEAP_EXPECTED) _Exit(kWrongAllocator);
            // An earlier block grows in its own allocator and keeps its bytes.
            pGrown = static_cast<char*>(xmlRealloc(pGrown, 1 << 20));
            if (!pGrown || std::strcmp(pGrown, "grown") != 0 || std::strcmp(pEarly, "early") != 0) _Exit(kBadBlock);
            xmlFree(pGrown);
            xmlFree(pEarly);
            // New blocks come from wherever libxml2 now allocates, and go back there.
            char* pLate = xmlMemStrdup("late");
            if (!pLate || std::strcmp(pLate, "late") != 0) _Exit(kBadBlock);
            xmlFree(pLate);
            // Unloading leaves the server in place while libxml2 allocates from its heap.
            void* h = dlopen(XMLDOM_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
            if (!h) _Exit(kNotLoaded);
            dlclose(h);
            dlclose(h);  // the test program's own load
            if (XMLDOM_HEAP_EXPECTED && !ServerLoaded()) _Exit(kUnloaded);
            char* pAfter = static_cast<char*>(xmlMalloc(32));
            xmlFree(pAfter);
            _Exit(kOk);
        },
        ::testing::ExitedWithCode(kOk), "");
}

namespace {

// A program that set its own allocator before the server started.
[[noreturn]] void RunWithTheProgramsAllocator() {
    if (xmlGcMemSetup(free, ProgramMalloc, ProgramMalloc, ProgramRealloc, ProgramStrdup) != 0)
        _Exit(kWrongAllocator);
    if (!LoadsAndTransforms()) _Exit(kNoDocument);
    xmlFreeFunc pfnFree;
    xmlMallocFunc pfnMalloc, pfnAtomic;
    xmlReallocFunc pfnRealloc;
    xmlStrdupFunc pfnStrdup;
    xmlGcMemGet(&pfnFree, &pfnMalloc, &pfnAtomic, &pfnRealloc, &pfnStrdup);
    if (pfnMalloc != ProgramMalloc || pfnRealloc != ProgramRealloc) _Exit(kWrongAllocator);
    // The documents were built with the program's allocator.
    if (g_cProgramAllocations.load() < 10) _Exit(kNotUsed);
    _Exit(kOk);
}

}  // namespace

TEST(DomHeap, LeavesAProgramsOwnAllocatorInPlace) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunWithTheProgramsAllocator(), ::testing::ExitedWithCode(kOk), "");
}

namespace {

// Above 1 GB, where the allocator's own test of an address stops knowing
// its blocks. The blocks are not filled: only the bytes a case writes are
// touched.
constexpr size_t kHuge = size_t{3} << 29;  // 1.5 GB

// Caps the child's address space at what it has now and one huge block
// with room to spare, so a fault cannot take the machine's memory.
bool CapAddressSpace() {
    unsigned long cPages = 0;
    FILE* pFile = std::fopen("/proc/self/statm", "r");
    if (!pFile) return false;
    bool bRead = std::fscanf(pFile, "%lu", &cPages) == 1;
    std::fclose(pFile);
    if (!bRead) return false;
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = cPages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + kHuge + (size_t{1} << 30);
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

bool Holds(const char* p, size_t cb, const char* pszHead) {
    return std::memcmp(p, pszHead, std::strlen(pszHead) + 1) == 0 && p[cb - 1] == 'z';
}

struct HugeBlockCase {
    const char* name;
    // Makes a huge block through libxml2's allocator, uses it and frees it;
    // false when a block lost its bytes.
    bool (*run)();
};

void PrintTo(const HugeBlockCase& c, std::ostream* os) { *os << c.name; }

const HugeBlockCase kHugeBlocks[] = {
    {"made_and_freed",
     [] {
         auto* p = static_cast<char*>(xmlMalloc(kHuge));
         if (!p) return false;
         std::strcpy(p, "head");
         p[kHuge - 1] = 'z';
         bool bSound = Holds(p, kHuge, "head");
         xmlFree(p);
         return bSound;
     }},
    {"shrunk_where_it_is",
     [] {
         auto* p = static_cast<char*>(xmlMalloc(kHuge));
         if (!p) return false;
         std::strcpy(p, "head");
         p = static_cast<char*>(xmlRealloc(p, kHuge - 4096));
         if (!p) return false;
         p[kHuge - 4097] = 'z';
         bool bSound = Holds(p, kHuge - 4096, "head");
         xmlFree(p);
         return bSound;
     }},
    {"grown_from_small_and_back",  // a text node's buffer as it grows
     [] {
         auto* p = static_cast<char*>(xmlMalloc(32));
         if (!p) return false;
         std::strcpy(p, "small");
         p = static_cast<char*>(xmlRealloc(p, kHuge));
         if (!p) return false;
         p[kHuge - 1] = 'z';
         if (!Holds(p, kHuge, "small")) return false;
         p = static_cast<char*>(xmlRealloc(p, 64));
         if (!p || std::strcmp(p, "small") != 0) return false;
         xmlFree(p);
         return true;
     }},
    {"copied_string_grown",
     [] {
         char* p = xmlMemStrdup("copy");
         if (!p) return false;
         p = static_cast<char*>(xmlRealloc(p, kHuge));
         if (!p) return false;
         p[kHuge - 1] = 'z';
         bool bSound = Holds(p, kHuge, "copy");
         xmlFree(p);
         return bSound;
     }},
};

class HugeBlocks : public ::testing::TestWithParam<HugeBlockCase> {};

}  // namespace

TEST_P(HugeBlocks, GoBackToTheHeap) {
    if (!XMLDOM_HEAP_EXPECTED) GTEST_SKIP() << "built without the server's heap";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const HugeBlockCase& c = GetParam();
    EXPECT_EXIT(
        {
            if (!LoadsAndTransforms()) _Exit(kNoDocument);
            if (IsDefaultAllocator()) _Exit(kWrongAllocator);
            if (!CapAddressSpace()) _Exit(kNoCap);
            if (!c.run()) _Exit(kBadBlock);
            // The heap still serves after the huge block went back.
            char* p = xmlMemStrdup("after");
            if (!p || std::strcmp(p, "after") != 0) _Exit(kBadBlock);
            xmlFree(p);
            _Exit(kOk);
        },
        ::testing::ExitedWithCode(kOk), "");
}

INSTANTIATE_TEST_SUITE_P(Blocks, HugeBlocks, ::testing::ValuesIn(kHugeBlocks),
                         [](const ::testing::TestParamInfo<HugeBlockCase>& info) { return std::string(info.param.name); });

// When the heap asks for 2 MB pages: never where the system has none,
// always where a fault never waits for them, and otherwise only while there
// are free 2 MB blocks.
TEST(DomHeapLargePages, FollowTheSystemsSettings) {
    using xmldom::LargePages;
    const char* const kDefrag = "always defer defer+madvise [madvise] never\n";
    struct {
        const char* enabled;
        const char* defrag;
        LargePages expected;
    } const kCases[] = {
        {"always [madvise] never\n", kDefrag, LargePages::WhileFree},
        {"[always] madvise never\n", kDefrag, LargePages::WhileFree},
        {"always [madvise] never\n", "[always] defer defer+madvise madvise never\n", LargePages::WhileFree},
        {"always [madvise] never\n", "always defer [defer+madvise] madvise never\n", LargePages::WhileFree},
        {"always [madvise] never\n", "always [defer] defer+madvise madvise never\n", LargePages::Always},
        {"always [madvise] never\n", "always defer defer+madvise madvise [never]\n", LargePages::Always},
        {"always madvise [never]\n", kDefrag, LargePages::Never},
        {"", "", LargePages::Always},  // not Linux, or not readable: as before
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.enabled) + " / " + c.defrag);
        EXPECT_EQ(c.expected, xmldom::LargePagePolicy(c.enabled, c.defrag));
    }
}

TEST(DomHeapLargePages, CountTheFreeBlocksOf2MBAndMore) {
    // Orders 0 to 10 of 4 KB pages: order 9 is 2 MB, order 10 4 MB.
    const char* const kBuddyinfo =
        "Node 0, zone      DMA      0      0      0      0      0      0      0      0      1      1      3 \n"
        "Node 0, zone    DMA32      5      5      6      4      2      4      0      4      2      3    751 \n"
        "Node 0, zone   Normal  37460  49527  61570  33515  12414   3317    721    190     71     38    123 \n";
    constexpr size_t kMB = size_t{1} << 20;
    EXPECT_EQ((1 + 3 * 2 + 3 + 751 * 2 + 38 + 123 * 2) * 2 * kMB, xmldom::FreeBytesInBlocks(kBuddyinfo, 4096, 2 * kMB));
    // Blocks of 1 MB and more take order 8 in as well.
    EXPECT_EQ((1 + 2 + 71) * kMB + (1 + 3 * 2 + 3 + 751 * 2 + 38 + 123 * 2) * 2 * kMB,
              xmldom::FreeBytesInBlocks(kBuddyinfo, 4096, kMB));
    // A fragmented machine: everything free is in small blocks.
    EXPECT_EQ(0u, xmldom::FreeBytesInBlocks("Node 0, zone   Normal  90000  40000  900  12  1  0  0  0  0  0  0\n", 4096,
                                            2 * kMB));
    EXPECT_EQ(0u, xmldom::FreeBytesInBlocks("", 4096, 2 * kMB));
    EXPECT_EQ(0u, xmldom::FreeBytesInBlocks("no counts here\nzone\n", 4096, 2 * kMB));
}

namespace {

// The process's peak resident memory in KB (VmHWM), 0 when unknown.
long PeakResidentKb() {
    FILE* pFile = std::fopen("/proc/self/status", "r");
    if (!pFile) return 0;
    char rgch[256];
    long cKb = 0;
    while (std::fgets(rgch, sizeof rgch, pFile))
        if (std::sscanf(rgch, "VmHWM: %ld kB", &cKb) == 1) break;
    std::fclose(pFile);
    return cKb;
}

// A document of about 12 MB of text for each 120000 books, a tree some
// times that in memory.
std::string LargeShelf(int cBooks = 120000) {
    std::string text = "<Shelf>";
    char rgch[160];
    for (int i = 0; i < cBooks; ++i) {
        std::snprintf(rgch, sizeof rgch, "<Book id='%d'><Title>Heron %d</Title><Author>Ash</Author><Year>%d</Year></Book>",
                      i, i, 1900 + i % 120);
        text += rgch;
    }
    return text + "</Shelf>";
}

// Loads the same large document twice, one after the other, and measures
// what each adds to the process's peak.
[[noreturn]] void LoadTwice() {
    const std::string text = LargeShelf();
    if (!LoadsAndTransforms()) _Exit(kNoDocument);
    long cKbPeaks[3] = {PeakResidentKb(), 0, 0};
    for (int i = 1; i <= 2; ++i) {
        auto doc = NewDocument();
        if (!doc || !LoadText(doc.get(), text).loaded) _Exit(kNoDocument);
        doc.reset();
        cKbPeaks[i] = PeakResidentKb();
    }
    long cKbFirst = cKbPeaks[1] - cKbPeaks[0], cKbSecond = cKbPeaks[2] - cKbPeaks[1];
    std::fprintf(stderr, "peak grew %ld KB with the first document, %ld KB with the second\n", cKbFirst, cKbSecond);
    // The first document's tree is tens of MB; the second, built in the
    // memory the first freed, adds a fraction of that to the peak (the
    // text's copies in the C library's heap come and go around it).
    if (cKbFirst < 16 * 1024 || cKbSecond > cKbFirst / 2) _Exit(kBadBlock);
    _Exit(kOk);
}

}  // namespace

TEST(DomHeap, BuildsTheNextDocumentInTheMemoryTheLastOneFreed) {
    if (!XMLDOM_HEAP_EXPECTED) GTEST_SKIP() << "built without the server's heap";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(LoadTwice(), ::testing::ExitedWithCode(kOk), "");
}

namespace {

// The process's memory in transparent 2 MB pages, in KB.
long HugePagesKb() {
    FILE* pFile = std::fopen("/proc/self/smaps_rollup", "r");
    if (!pFile) return -1;
    char rgch[256];
    long cKb = -1;
    while (std::fgets(rgch, sizeof rgch, pFile))
        if (std::sscanf(rgch, "AnonHugePages: %ld kB", &cKb) == 1) break;
    std::fclose(pFile);
    return cKb;
}

// Holds a tree of several hundred MB and measures how much of the process
// is in 2 MB pages.
[[noreturn]] void HoldALargeTree() {
    std::string text = LargeShelf(600000);
    auto doc = NewDocument();
    if (!doc || !LoadText(doc.get(), text).loaded) _Exit(kNoDocument);
    std::string().swap(text);
    long cKbPeak = PeakResidentKb(), cKbHuge = HugePagesKb();
    std::fprintf(stderr, "peak %ld KB, %ld KB of it in 2 MB pages\n", cKbPeak, cKbHuge);
    if (cKbHuge < 0) _Exit(kNotUsed);
    // The tree is larger than the part of the heap on 2 MB pages (512 MB,
    // and the blocks libxml2 and the C library hold beside it).
    if (cKbPeak < 700 * 1024) _Exit(kNoDocument);
    if (cKbHuge > 576 * 1024) _Exit(kBadBlock);
    _Exit(kOk);
}

}  // namespace

TEST(DomHeapLargePages, StopPastTheFirstPartOfALargeHeap) {
    if (!XMLDOM_HEAP_EXPECTED) GTEST_SKIP() << "built without the server's heap";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(HoldALargeTree(), ::testing::ExitedWithCode(kOk), "");
}
