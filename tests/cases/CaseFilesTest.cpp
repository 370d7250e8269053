// CaseFilesTest.cpp - every case file under every strategy, and the
// runner's own checks.
#include "CaseRunner.h"

#include <support/Registry.h>
#include <support/RegistryTest.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Namespace-scope initialisation runs before main, so the environment is registered before
// RUN_ALL_TESTS looks for it. gtest owns the object from then on, which is why nothing here
// deletes it and the tests only borrow the pointer.
testsupport::CServersEnvironment* const g_pServers =
    static_cast<testsupport::CServersEnvironment*>(::testing::AddGlobalTestEnvironment(
        new testsupport::CServersEnvironment("case_tests", {XMLDOM_PATH, DATACONV_PATH, TARNWELL_PATH})));

// Directory iteration has no defined order, so the sort keeps the order of the tests stable. Bare
// file names are returned because they also become test names; the test body puts CASES_DIR back
// in front.
std::vector<std::string> ListCaseFiles() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(CASES_DIR))
        if (entry.path().extension() == ".test") files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
}

// The failures are placed at the line of the case file rather than at this loop, and they are not
// fatal, so one run shows every mismatch of a file.
void ExpectNoMismatch(const std::vector<CCaseMismatch>& mismatches) {
    for (const CCaseMismatch& m : mismatches) ADD_FAILURE_AT(m.file.c_str(), m.line) << m.message;
}

using CaseParam = std::tuple<CCaseStrategy, std::string>;

class CaseFiles : public ::testing::TestWithParam<CaseParam> {};

TEST_P(CaseFiles, GiveTheirExpectedResults) {
    const auto& [strategy, file] = GetParam();
    CCaseCounts counts;
    ExpectNoMismatch(RunCaseFile(std::string(CASES_DIR) + "/" + file, strategy, g_pServers->dir(), &counts));
    // The properties are recorded before the skip below, so the test report carries both counts
    // for a skipped file too.
    RecordProperty("compared", counts.compared);
    RecordProperty("skipped", counts.skipped);
    // Records the strategy refused are not passes; a file of nothing else
    // is skipped.
    if (counts.compared == 0 && counts.skipped > 0) GTEST_SKIP() << counts.skipped << " records refused by the strategy";
}

// Combine pairs each strategy with each file, so two strategies and ten files give twenty tests. A
// new case file needs no change here.
INSTANTIATE_TEST_SUITE_P(All, CaseFiles, ::testing::Combine(::testing::ValuesIn(CaseStrategies()),
                                                            ::testing::ValuesIn(ListCaseFiles())),
                         [](const ::testing::TestParamInfo<CaseParam>& info) {
                             // The stem drops ".test": strategy "streaming" with "a-b.test" gives
                             // "streaming_a-b", then "streaming_a_b" after the replacement. gtest
                             // needs unique names, so stems must differ in more than punctuation.
                             std::string name = std::string(std::get<0>(info.param).name) + "_" +
                                                std::filesystem::path(std::get<1>(info.param)).stem().string();
                             // gtest accepts only letters, digits and underscores here. The cast
                             // is needed because isalnum is undefined for negative char values.
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                             return name;
                         });

// The runner itself: a file whose expectations are wrong must be reported,
// each difference at the line of its record, and a record the format does
// not know must not pass silently.
TEST(CaseRunner, ReportsEachWrongExpectationAtItsLine) {
    const std::string path = g_pServers->dir() + "/wrong.test";
    // The numbers at the right are the file lines that the expected list below refers to, so
    // adding or removing a line shifts them.
    ASSERT_TRUE(testsupport::WriteFile(path,
                                       "document\n"                               // 1
                                       "<r><t><v>1</v></t><t><v>2</v></t></r>\n"  // 2
                                       "----\n"                                   // 3
                                       "\n"                                       // 4
                                       "query\n"                                  // 5
                                       "SELECT v FROM t\n"                        // 6
                                       "----\n"                                   // 7
                                       "v:STR\n"                                  // 8
                                       "1\n"                                      // 9
                                       "2\n"                                      // 10
                                       "\n"                                       // 11
                                       "query\n"                                  // 12
                                       "SELECT v FROM t\n"                        // 13
                                       "----\n"                                   // 14
                                       "v:STR\n"                                  // 15
                                       "2\n"                                      // 16
                                       "1\n"                                      // 17
                                       "\n"                                       // 18
                                       "error DB_E_NOTABLE\n"                     // 19
                                       "SELECT v FROM t\n"                        // 20
                                       "\n"                                       // 21
                                       "error DB_E_ERRORSINCOMMAND\n"             // 22
                                       "SELECT v FROM nothing\n"                  // 23
                                       "\n"                                       // 24
                                       "frobnicate\n"));                          // 25
    // The first strategy has no refusal check, so no statement here can be skipped instead of
    // compared.
    std::vector<CCaseMismatch> mismatches = RunCaseFile(path, CaseStrategies().front(), g_pServers->dir());
    std::vector<int> lines;
    for (const CCaseMismatch& m : mismatches) lines.push_back(m.line);
    EXPECT_EQ((std::vector<int>{12, 19, 22, 25}), lines);
    // This has to be an ASSERT, since the checks below index up to mismatches[3].
    ASSERT_EQ(4u, mismatches.size());
    EXPECT_NE(std::string::npos, mismatches[1].message.find("got success"));
    EXPECT_NE(std::string::npos, mismatches[2].message.find("got DB_E_NOTABLE"));
    EXPECT_NE(std::string::npos, mismatches[3].message.find("not a record"));
}

}  // namespace
