// FastPathTest.cpp - the texts the engine writes for its main query shapes
// take the XML parser server's quick paths.
//
// The server answers some selections without XPath (the first element of a
// name, child paths, the simplest value-of forms), recognised by their
// text. A change of spelling in the binder, the stylesheet writer or the
// result reader would silently lose them; here the server's own record of
// each decision (XMLDOM_FAST_PATH_LOG, set before the server is first
// used) shows which way every selection of a run went.
#include "DomServer.h"
#include "XsltHarness.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string LogPath() {
    static const std::string s_path = "/tmp/execution_fastpath_" + std::to_string(getpid()) + ".log";
    return s_path;
}

// Before main, so before the server can read the environment.
const bool g_bLogSet = setenv("XMLDOM_FAST_PATH_LOG", LogPath().c_str(), 1) == 0;

std::vector<std::string> TakeLog() {
    std::vector<std::string> lines;
    std::ifstream file(LogPath());
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    std::remove(LogPath().c_str());
    return lines;
}

const char* const kLibrary = R"(<?xml version="1.0"?>
<library xmlns:p="urn:p">
  <shop name="North"><city>Oslo</city>
    <book id="b1"><title>Alpha</title><price>12.5</price></book>
    <book id="b2"><title>Beta</title><price>5</price></book>
  </shop>
  <a><k>1</k></a><a><k>2</k></a>
  <b w="x"><k>2</k><v>second</v></b>
  <p:item p:code="A"><p:n>1</p:n></p:item>
</library>
)";

struct FastPathCase {
    const char* name;
    const char* sql;
    bool bBookmarks;
    std::vector<std::string> quick;    // lines that must be in the record
    std::vector<std::string> general;  // the only selections that may go to XPath
};

void PrintTo(const FastPathCase& c, std::ostream* os) { *os << c.sql; }

class FastPaths : public ::testing::TestWithParam<FastPathCase> {};

TEST_P(FastPaths, EverySelectionOfTheRunIsQuickUnlessListed) {
    ASSERT_TRUE(g_bLogSet);
    const FastPathCase& c = GetParam();
    CTestQuery q;
    if (c.bBookmarks) q.SetBookmarks(true);
    q.m_privateData.m_spDocument = LoadXml(Wide(kLibrary), u"xmlns:p='urn:p'");
    TakeLog();  // the load's own selections are not the engine's
    q.m_strCommandText = Wide(c.sql).c_str();
    DBROWCOUNT cRows = 0;
    ASSERT_EQ(S_OK, q.Execute(nullptr, &cRows));
    EXPECT_GT(cRows, 0);

    std::vector<std::string> log = TakeLog();
    std::string all;
    for (const std::string& line : log) all += line + "\n";
    for (const std::string& line : log) {
        bool bAllowed = false;
        for (const std::string& general : c.general) bAllowed = bAllowed || line == general;
        EXPECT_TRUE(line.find(" xpath ") == std::string::npos || bAllowed) << line << "\nin:\n" << all;
    }
    for (const std::string& line : c.quick)
        EXPECT_NE(std::string::npos, all.find(line + "\n")) << line << "\nmissing from:\n" << all;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, FastPaths,
    ::testing::Values(
        FastPathCase{"filter", "SELECT id, title FROM book WHERE price > 6", false,
                     {"select-single-node quick //book", "value-of quick @id", "value-of quick title",
                      "select-nodes quick /Results/Result"}, {}},
        FastPathCase{"sort", "SELECT title, price FROM book ORDER BY price DESC", false,
                     {"value-of quick title", "value-of quick price", "select-nodes quick /Results/Result"}, {}},
        FastPathCase{"star_with_bookmarks", "SELECT * FROM book", true,
                     {"value-of quick generate-id(.)", "value-of quick @id", "select-nodes quick /Results/Result"}, {}},
        FastPathCase{"two_tables", "SELECT city, title FROM shop, book", false,
                     {"select-single-node quick //shop", "value-of quick $shop/city", "value-of quick title"}, {}},
        FastPathCase{"join", "SELECT a.k, v, w FROM a, b WHERE a.k = b.k", false,
                     {"value-of quick $a/k", "value-of quick v", "value-of quick @w"}, {}},
        FastPathCase{"prefixed", "SELECT p:n, p:code FROM p:item", false,
                     {"select-single-node quick //p:item", "select-nodes quick /Results/Result"},
                     // The quick value-of forms take unprefixed names only.
                     {"value-of xpath p:n", "value-of xpath @p:code"}}),
    [](const ::testing::TestParamInfo<FastPathCase>& info) { return std::string(info.param.name); });

}  // namespace
