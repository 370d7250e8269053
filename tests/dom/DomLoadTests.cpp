// Loading documents: what loads, and the reason given for what does not.
#include "DomTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

using namespace domtest;

namespace {

// One row of the table: validate and resolve go to Load as they are, and loads and reasonParts say
// what must come back. Rows that load leave reasonParts empty, so the reason is not checked for
// them.
struct LoadCase {
    const char* what;
    std::string source;  // a fixture name, or a full path or URL
    bool validate;
    bool resolve;
    bool loads;
    std::vector<std::string> reasonParts;  // each must occur in the reason
};

std::string Source(const LoadCase& c) {
    if (c.source.find('/') != std::string::npos || c.source.find(':') != std::string::npos) return c.source;
    return FixturePath(c.source);
}

TEST(DomLoad, TableOfInputs) {
    std::string fixtures = DOM_FIXTURES;
    const LoadCase cases[] = {
        {"a well-formed file", "books.xml", true, true, true, {}},
        {"a file:// URL", "file://" + fixtures + "/books.xml", true, true, true, {}},
        {"a missing file", "no-such-file.xml", true, true, false, {"no-such-file.xml", "No such file"}},
        {"a directory", fixtures, true, true, false, {"directory"}},
        {"an empty file", "empty.xml", true, true, false, {"empty", "empty.xml"}},
        {"text that is not XML", "not-xml.txt", true, true, false, {"not-xml.txt", "line 1"}},
        {"invalid UTF-8", "bad-utf8.xml", true, true, false, {"UTF-8", "bad-utf8.xml", "line 2"}},
        {"an undeclared prefix", "undeclared-prefix.xml", true, true, false, {"p", "not defined", "line 3"}},
        {"a tag mismatch, with line and column", "mismatch.xml", true, true, false,
         {"mismatch", "mismatch.xml", "line 3", "column"}},
        {"a DTD that the document breaks", "dtd-broken.xml", true, true, false, {"other", "dtd-broken.xml"}},
        {"the same without validation", "dtd-broken.xml", false, true, true, {}},
        {"an internal DTD checked without external resolution", "dtd-broken.xml", true, false, false, {"other"}},
        {"a document that keeps its DTD", "dtd-ok.xml", true, true, true, {}},
        {"an external DTD that is missing", "missing-dtd.xml", true, true, false, {"no-such.dtd"}},
        {"a missing external DTD not resolved", "missing-dtd.xml", true, false, true, {}},
        {"an external DTD that loads", "external-dtd.xml", true, true, true, {}},
        {"a schema the document breaks", "orders-invalid.xml", true, true, false, {"qty", "three"}},
        {"a schema not consulted without validation", "orders-invalid.xml", false, true, true, {}},
        {"an unsupported protocol", "ftp://127.0.0.1/x.xml", true, true, false, {"protocol"}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a document of its own, so a tree or an error left by one row cannot decide
        // the next.
        auto doc = NewDocument();
        LoadResult r = Load(doc.get(), Source(c), c.validate, c.resolve);
        // A refused document gives S_FALSE, which is a success code to SUCCEEDED(), so a caller
        // that tests for failure alone would miss it.
        EXPECT_EQ(c.loads ? S_OK : S_FALSE, r.hr);
        EXPECT_EQ(c.loads, r.loaded) << r.reason;
        // The parts are looked for one by one, so the wording between them and their order may
        // change without breaking the table.
        for (const std::string& part : c.reasonParts) EXPECT_NE(std::string::npos, r.reason.find(part)) << r.reason;
        // A failed load must leave no partial tree behind: asking for the root then gives S_FALSE
        // and a null pointer.
        if (!c.loads) {
            Ptr<IXMLDOMElement> root;
            EXPECT_EQ(S_FALSE, doc->get_documentElement(root.out()));
            EXPECT_FALSE(root);
        }
    }
}

TEST(DomLoad, UnreadableFile) {
    if (geteuid() == 0) GTEST_SKIP() << "file permissions do not stop the superuser";
    TempDir dir;
    std::string path = dir.File("locked.xml");
    WriteFile(path, "<a/>");
    // The mode is dropped after the write, since WriteFile could not open the file for writing
    // once it is 0.
    chmod(path.c_str(), 0);
    auto doc = NewDocument();
    LoadResult r = Load(doc.get(), path);
    EXPECT_FALSE(r.loaded);
    EXPECT_NE(std::string::npos, r.reason.find("Permission denied")) << r.reason;
}

// Only regular files are read: a pipe is never waited on (its open would
// block until a writer came) and a device never read without end.
TEST(DomLoad, WhatIsNotARegularFileIsRefused) {
    TempDir dir;
    std::string fifo = dir.File("pipe");
    // The later rows mean nothing without the pipe, so a failure to make it ends the test here.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // This document and the next two are regular files, refused for what they name. The relative
    // name 'pipe' is resolved against the document's directory, which is where the pipe was made.
    WriteFile(dir.File("schema-is-pipe.xml"),
              "<r xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xsi:noNamespaceSchemaLocation='pipe'/>");
    WriteFile(dir.File("dtd-is-pipe.xml"), "<!DOCTYPE r SYSTEM 'pipe'><r/>");
    // The reference &z; in the content is what calls for the entity's text; the declaration alone
    // would give no reason to read the device.
    WriteFile(dir.File("entity-is-device.xml"), "<!DOCTYPE r [<!ENTITY z SYSTEM '/dev/zero'>]><r>&z;</r>");
    struct Case {
        const char* what;
        std::string source;
        std::string reasonPart;
    } cases[] = {
        {"a pipe as the document", fifo, "a pipe"},
        {"a pipe as the document's schema", dir.File("schema-is-pipe.xml"), "a pipe"},
        {"an endless device as the document", "/dev/zero", "a device"},
        {"an empty device as the document", "/dev/null", "a device"},
        {"a pipe as the document's DTD", dir.File("dtd-is-pipe.xml"), "a pipe"},
        {"an endless device as an external entity", dir.File("entity-is-device.xml"), "a device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = NewDocument();
        // No flags are given, so this relies on Load's defaults turning on validation and external
        // resolution: without them the schema and DTD rows would not reach the pipe.
        LoadResult r = Load(doc.get(), c.source);
        EXPECT_EQ(S_FALSE, r.hr);
        EXPECT_FALSE(r.loaded);
        EXPECT_NE(std::string::npos, r.reason.find("not a regular file")) << r.reason;
        EXPECT_NE(std::string::npos, r.reason.find(c.reasonPart)) << r.reason;
    }
}

// A file rewritten in place while it loads never gives a tree of parts of
// both versions: the load reads it again, or fails saying why.
TEST(DomLoad, FileRewrittenWhileItLoads) {
    // The letter is the sole difference, so both versions have the same length: 200000 rows of 10
    // bytes plus 7 for the root tags, 2000007 bytes. A change of version therefore does not show
    // in the file's size.
    auto version = [](char v) {
        std::string text = "<r>";
        for (int i = 0; i < 200000; ++i) text += std::string("<t v='") + v + "'/>";
        return text + "</r>";
    };
    const std::string a = version('A'), b = version('B');
    TempDir dir;
    std::string path = dir.File("rewritten.xml");
    WriteFile(path, a);
    std::atomic<bool> stop{false};
    std::atomic<int> writes{0};
    // The thread uses path, a, b, stop and writes by reference, so it must be joined before they
    // go out of scope. The checks made while it runs are EXPECTs, because an ASSERT would return
    // past the join and destroy a running std::thread, which terminates the program.
    std::thread writer([&] {
        // Opened without O_TRUNC: the file keeps its identity and its length, and the bytes change
        // underneath a reader.
        int fd = ::open(path.c_str(), O_WRONLY);
        if (fd < 0) return;
        // In each 20 rounds, 19 pauses of 2 ms are followed by one of 150 ms.
        for (int i = 0; !stop; ++i) {
            // The file starts out as a, so round 0 writes b, round 1 writes a, and so on: each
            // full write changes the content.
            const std::string& text = i % 2 ? a : b;
            if (::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) break;
            ++writes;
            // Bursts of writes, and quiet spells in which a load can pass.
            std::this_thread::sleep_for(std::chrono::milliseconds(i % 20 == 19 ? 150 : 2));
        }
        ::close(fd);
    });
    int loaded = 0, refused = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Bounded by count and by time, so slow loads cannot stretch the test much past three seconds.
    for (int i = 0; i < 40 && std::chrono::steady_clock::now() < deadline; ++i) {
        auto doc = NewDocument();
        LoadResult r = Load(doc.get(), path, false, false);
        if (!r.loaded) {
            ++refused;
            // A refusal is allowed here for this reason alone. A syntax error would mean that a
            // mixed text had reached the parser.
            EXPECT_NE(std::string::npos, r.reason.find("changed while it was read")) << r.reason;
            continue;
        }
        ++loaded;
        // In XPath, t/@v = 'A' holds if at least one t has that value, so both comparisons are
        // true together just when the tree mixes the versions.
        EXPECT_FALSE(SelectOne(doc.get(), "/r[t/@v = 'A' and t/@v = 'B']")) << "rows of both versions";
        // The count catches a tree that is of one version but lacks rows.
        EXPECT_TRUE(SelectOne(doc.get(), "/r[count(t) = 200000]"));
    }
    stop = true;
    writer.join();
    // Shows that the writer did its work. If its open had failed, the loads above would have
    // passed without meeting a rewrite.
    EXPECT_GT(writes.load(), 1);
    // How many loads pass and how many are refused depends on timing, so neither count is checked
    // by itself.
    EXPECT_GT(loaded + refused, 0);
    // Left alone, it loads.
    auto doc = NewDocument();
    LoadResult r = Load(doc.get(), path, false, false);
    EXPECT_TRUE(r.loaded) << r.reason;
}

TEST(DomLoad, ParseErrorObjectGivesPosition) {
    auto doc = NewDocument();
    LoadResult r = Load(doc.get(), FixturePath("mismatch.xml"));
    ASSERT_FALSE(r.loaded);
    Ptr<IXMLDOMParseError> err;
    ASSERT_EQ(S_OK, doc->get_parseError(err.out()));
    LONG line = 0, pos = 0, code = 0;
    err->get_line(&line);
    err->get_linepos(&pos);
    err->get_errorCode(&code);
    EXPECT_EQ(3, line);
    EXPECT_GT(pos, 0);
    EXPECT_NE(0, code);
    Bstr url;
    err->get_url(url.out());
    EXPECT_NE(std::string::npos, url.str().find("mismatch.xml"));

    // A later good load clears the error.
    ASSERT_TRUE(Load(doc.get(), FixturePath("books.xml")).loaded);
    // The error object is fetched again, so the check does not depend on whether the one obtained
    // earlier follows the document's later loads.
    ASSERT_EQ(S_OK, doc->get_parseError(err.out()));
    err->get_errorCode(&code);
    EXPECT_EQ(0, code);
}

TEST(DomLoad, EntitiesFromTheDtdAreSubstituted) {
    auto doc = NewDocument();
    ASSERT_TRUE(Load(doc.get(), FixturePath("dtd-ok.xml")).loaded);
    // The expected text comes from an entity the DTD declares, so it shows that the reference was
    // replaced and not merely accepted.
    EXPECT_EQ("hello world", Text(SelectOne(doc.get(), "/root/item").get()));

    ASSERT_TRUE(Load(doc.get(), FixturePath("external-dtd.xml")).loaded);
    EXPECT_EQ("from the external DTD", Text(SelectOne(doc.get(), "/root/item").get()));

    // Without external resolution the external entity is not fetched.
    ASSERT_TRUE(Load(doc.get(), FixturePath("external-dtd.xml"), false, false).loaded);
    // The load still succeeds: the reference that cannot be filled in adds no text, and the item
    // is left empty.
    EXPECT_EQ("", Text(SelectOne(doc.get(), "/root/item").get()));
}

TEST(DomLoad, HttpUrls) {
    HttpServer server(DOM_FIXTURES);
    auto doc = NewDocument();
    LoadResult r = Load(doc.get(), server.Url("books.xml"));
    ASSERT_TRUE(r.loaded) << r.reason;
    EXPECT_EQ("Emma", Text(SelectOne(doc.get(), "/Library/Book[@id='2']/Title").get()));

    // The schema named relative to an http document comes over http too.
    r = Load(doc.get(), server.Url("orders-invalid.xml"));
    // The same document loads when it is not validated, as the table above shows, so a failure
    // that quotes "three" proves that the schema was fetched and applied.
    EXPECT_FALSE(r.loaded);
    EXPECT_NE(std::string::npos, r.reason.find("three")) << r.reason;

    // Relative externals of an http document come over http; a local file
    // named by a document from the network is refused.
    r = Load(doc.get(), server.Url("external-dtd.xml"));
    ASSERT_TRUE(r.loaded) << r.reason;
    // Validation is off and resolution on, so the refusal can come from the entity alone.
    r = Load(doc.get(), server.Url("local-entity.xml"), false, true);
    EXPECT_FALSE(r.loaded);
    EXPECT_NE(std::string::npos, r.reason.find("may not read local files")) << r.reason;
    // Without external resolution nothing is read, and the document loads.
    EXPECT_TRUE(Load(doc.get(), server.Url("local-entity.xml"), false, false).loaded);

    r = Load(doc.get(), server.Url("absent.xml"));
    EXPECT_FALSE(r.loaded);
    EXPECT_NE(std::string::npos, r.reason.find("404")) << r.reason;
    EXPECT_NE(std::string::npos, r.reason.find("absent.xml")) << r.reason;
}

TEST(DomLoad, LoadXmlOfText) {
    auto doc = NewDocument();
    // The declaration names UTF-16, while the literal is written in UTF-8, where C3 A9 is U+00E9.
    // The declared encoding must not lead to the text being misread, which the attribute check
    // below confirms.
    LoadResult r = LoadText(doc.get(), "<?xml version='1.0' encoding='UTF-16'?><a x='\xc3\xa9'>b</a>");
    ASSERT_TRUE(r.loaded) << r.reason;
    Ptr<IXMLDOMElement> root;
    ASSERT_EQ(S_OK, doc->get_documentElement(root.out()));
    VARIANT v;
    VariantInit(&v);
    Bstr name("x");
    ASSERT_EQ(S_OK, root->getAttribute(name.get(), &v));
    ASSERT_EQ(VT_BSTR, v.vt);
    EXPECT_EQ(u"\u00e9", std::u16string(v.bstrVal));
    VariantClear(&v);

    r = LoadText(doc.get(), "<a><b></a>");
    EXPECT_EQ(S_FALSE, r.hr);
    EXPECT_FALSE(r.loaded);
    EXPECT_FALSE(r.reason.empty());
}

TEST(DomLoad, BigTextAndDeepNesting) {
    TempDir dir;
    // 12u << 20 is 12582912 characters in a single run of text, and the length check below shows
    // that none were cut off.
    std::string big = "<a>" + std::string(12u << 20, 'x') + "</a>";
    WriteFile(dir.File("big.xml"), big);
    std::string deep;
    for (int i = 0; i < 1000; ++i) deep += "<d>";
    deep += "leaf";
    for (int i = 0; i < 1000; ++i) deep += "</d>";
    WriteFile(dir.File("deep.xml"), deep);

    auto doc = NewDocument();
    LoadResult r = Load(doc.get(), dir.File("big.xml"));
    ASSERT_TRUE(r.loaded) << r.reason;
    EXPECT_EQ(12u << 20, Text(SelectOne(doc.get(), "/a").get()).size());
    r = Load(doc.get(), dir.File("deep.xml"));
    ASSERT_TRUE(r.loaded) << r.reason;
    // The predicate picks the d without a d child. The other 999 each hold one, so this reaches
    // the innermost level and its text.
    EXPECT_EQ("leaf", Text(SelectOne(doc.get(), "//d[not(d)]").get()));
}

TEST(DomLoad, EntityBombsFailWithAReason) {
    auto doc = NewDocument();
    LoadResult r = Load(doc.get(), FixturePath("billion-laughs.xml"));
    EXPECT_FALSE(r.loaded);
    EXPECT_NE(std::string::npos, r.reason.find("lol")) << r.reason;
    // The first letter is left out so that both "Expansion" and "expansion" match; the later
    // checks do the same.
    EXPECT_NE(std::string::npos, r.reason.find("xpansion")) << r.reason;

    // Quadratic blow-up: one big entity referenced many times.
    TempDir dir;
    // 20000 references to 100000 characters make 2000000000 characters from a file of about 200
    // KB. Nothing is nested, so a limit on depth would not stop it.
    std::string text = "<!DOCTYPE q [<!ENTITY big \"" + std::string(100000, 'a') + "\">]><q>";
    for (int i = 0; i < 20000; ++i) text += "&big;";
    text += "</q>";
    WriteFile(dir.File("quadratic.xml"), text);
    r = Load(doc.get(), dir.File("quadratic.xml"));
    EXPECT_FALSE(r.loaded);
    EXPECT_NE(std::string::npos, r.reason.find("big")) << r.reason;
    EXPECT_NE(std::string::npos, r.reason.find("xpansion")) << r.reason;

    // The same bomb in an attribute value.
    std::string laughs = ReadFile(FixturePath("billion-laughs.xml"));
    // 19 is the length of the text replaced. Should the fixture no longer hold it, find gives npos
    // and replace throws, so the test fails instead of loading an unchanged file.
    laughs.replace(laughs.find("<lolz>&lol9;</lolz>"), 19, "<lolz a='&lol9;'/>");
    WriteFile(dir.File("attribute.xml"), laughs);
    r = Load(doc.get(), dir.File("attribute.xml"));
    EXPECT_FALSE(r.loaded);
    EXPECT_NE(std::string::npos, r.reason.find("xpansion")) << r.reason;

    // Parameter entities of an external DTD that build a huge entity value.
    std::string dtd = "<!ENTITY % p0 \"" + std::string(100, 'p') + "\">\n";
    // Each level is ten of the one before: p0 has 100 characters, p1 has 1000, and p9 would have
    // 100000000000.
    for (int i = 1; i < 10; ++i) {
        std::string prev = "%p" + std::to_string(i - 1) + ";";
        std::string value;
        for (int k = 0; k < 10; ++k) value += prev;
        dtd += "<!ENTITY % p" + std::to_string(i) + " \"" + value + "\">\n";
    }
    // XML allows parameter entity references inside an entity value in the external subset but not
    // in the internal one, which is why these declarations go into a file of their own.
    dtd += "<!ENTITY huge \"%p9;\">\n<!ELEMENT r (#PCDATA)>\n";
    WriteFile(dir.File("pe.dtd"), dtd);
    WriteFile(dir.File("pe.xml"), "<!DOCTYPE r SYSTEM 'pe.dtd'><r>&huge;</r>");
    r = Load(doc.get(), dir.File("pe.xml"));
    EXPECT_FALSE(r.loaded);
    EXPECT_NE(std::string::npos, r.reason.find("xpansion")) << r.reason;

    // A few references to a small entity are fine.
    r = LoadText(doc.get(), "<!DOCTYPE q [<!ELEMENT q (#PCDATA)><!ENTITY e \"ee\">]><q>&e;&e;&e;</q>");
    ASSERT_TRUE(r.loaded) << r.reason;
    // Three references of two characters each. The same document object has just refused four
    // bombs, so what they used up does not count against a later load.
    EXPECT_EQ("eeeeee", Text(SelectOne(doc.get(), "/q").get()));
}

std::string Repeat(const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// A chain of ten entities, each of ten references to the one before, over
// a leaf of the given text: ten billion leaves from a few hundred bytes.
std::string EntityChain(const std::string& leaf) {
    // With an empty leaf the chain adds no characters at all, however often it is followed. A
    // limit on size alone would not stop it, so the references themselves have to be counted.
    std::string dtd = "<!ENTITY e0 \"" + leaf + "\">\n";
    for (int i = 1; i <= 10; ++i) dtd += "<!ENTITY e" + std::to_string(i) + " \"" + Repeat("&e" + std::to_string(i - 1) + ";", 10) + "\">\n";
    return dtd;
}

// What entities and DTD defaults add to a document is bounded per load,
// whichever way it is added: the loads that would grow without bound fail
// at once with a reason, and modest use of the same means loads.
TEST(DomLoad, ExpansionIsBoundedPerLoad) {
    // One entity of 100 KB and one attribute default of 1 MB built from it.
    const std::string kMegabyteDefault = "<!ENTITY k \"" + std::string(100000, 'k') + "\">\n" +
                                         "<!ATTLIST t v CDATA \"" + Repeat("&k;", 10) + "\">\n";
    // 1 MB of nodes, for an external entity.
    const std::string kMegabyteOfNodes = Repeat("<i>" + std::string(1000, 'n') + "</i>", 1000);
    // The loop below builds doc.xml from dtd and body and writes the files next to it, so their
    // names work as relative system identifiers. Rows that fail leave check null, and it is not
    // read for them.
    struct Case {
        const char* what;
        std::string dtd;                                         // the internal subset
        std::string body;                                        // the document element's content
        std::vector<std::pair<std::string, std::string>> files;  // beside the document
        bool loads;
        std::string reasonPart;  // in the reason for failing
        const char* check;       // when it loads: a test that holds of /r
    };
    // Rows stand in pairs around the limit. A default of 10 times 100000 characters comes to 100
    // MB on 100 elements and is refused, but to 2 MB on two and loads; likewise 100 references to
    // the external file fail and three pass.
    const Case cases[] = {
        {"a chain to an empty leaf", EntityChain(""), "<t v='&e10;'>&e10;</t>", {}, false,
         "reference to entity 'e", nullptr},
        {"a 1 MB attribute default on 100 elements", kMegabyteDefault, Repeat("<t a='1'/>", 100), {}, false,
         "default attributes of element 't'", nullptr},
        {"a 1 MB attribute default on 2 elements", kMegabyteDefault, "<t/><t/>", {}, true, "",
         "count(t[string-length(@v) = 1000000]) = 2"},
        {"a small attribute default on 100,000 elements", "<!ATTLIST t v CDATA 'dflt'>", Repeat("<t/>", 100000), {},
         true, "", "count(t[@v = 'dflt']) = 100000"},
        {"100 references to a 1 MB external entity", "<!ENTITY x SYSTEM 'big.ent'>", Repeat("&x;", 100),
         {{"big.ent", kMegabyteOfNodes}}, false, "'x'", nullptr},
        {"100 references to an entity that holds a 1 MB external entity",
         "<!ENTITY x SYSTEM 'big.ent'><!ENTITY y '&x;'>", Repeat("&y;", 100), {{"big.ent", kMegabyteOfNodes}}, false,
         "'y'", nullptr},
        {"100 entities of one 1 MB external file, each referenced once", [] {
             // A hundred names for one file, each referenced once: no single entity is used twice,
             // so the load must be stopped by the sum over all of them.
             std::string dtd;
             for (int i = 0; i < 100; ++i) dtd += "<!ENTITY x" + std::to_string(i) + " SYSTEM 'big.ent'>";
             return dtd;
         }(),
         [] {
             std::string body;
             for (int i = 0; i < 100; ++i) body += "&x" + std::to_string(i) + ";";
             return body;
         }(),
         {{"big.ent", kMegabyteOfNodes}}, false, "external entity", nullptr},
        {"3 references to a 1 MB external entity", "<!ENTITY x SYSTEM 'big.ent'>", Repeat("&x;", 3),
         {{"big.ent", kMegabyteOfNodes}}, true, "", "count(i) = 3000"},
        {"50,000 references to an empty entity", "<!ENTITY z ''>", Repeat("<t>&z;</t>", 50000), {}, true, "",
         "count(t) = 50000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const auto& [name, text] : c.files) WriteFile(dir.File(name), text);
        WriteFile(dir.File("doc.xml"), "<!DOCTYPE r [\n" + c.dtd + "]>\n<r>" + c.body + "</r>");
        auto doc = NewDocument();
        // Validation is off because the elements are not declared and would fail it. Attribute
        // defaults and external entities are still applied without it.
        LoadResult r = Load(doc.get(), dir.File("doc.xml"), false, true);
        EXPECT_EQ(c.loads, r.loaded) << r.reason;
        if (!c.loads) {
            EXPECT_NE(std::string::npos, r.reason.find("xpansion")) << r.reason;
            EXPECT_NE(std::string::npos, r.reason.find(c.reasonPart)) << r.reason;
            continue;
        }
        // The mismatch was already reported above, and without a tree the query would add a
        // second, misleading failure.
        if (!r.loaded) continue;
        EXPECT_TRUE(SelectOne(doc.get(), std::string("/r[") + c.check + "]")) << c.check;
    }
}

TEST(DomLoad, DocumentsOnSeveralThreads) {
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                auto doc = NewDocument();
                LoadResult r = Load(doc.get(), FixturePath(i % 2 ? "books.xml" : "mismatch.xml"));
                // Odd rounds must load and even ones must fail with their own line number, so an
                // error that strayed to another thread's document is not counted as good.
                if (r.loaded == (i % 2 == 1) && (r.loaded || r.reason.find("line 3") != std::string::npos)) ++good;
            }
        });
    for (auto& t : threads) t.join();
    // Four threads of 20 rounds each. The threads just count, so whatever goes wrong in them shows
    // here as a number below 80.
    EXPECT_EQ(80, good.load());
}

}  // namespace
