// CaseRunner.h - runs the plain-text case files of tests/cases.
//
// A case file holds documents and the statements run on them, each with the
// columns and rows it must give or the error it must fail with (the format
// is in README.md). The runner executes every statement through the
// provider over OLE DB, as a consumer does, and compares what comes back
// with what the file expects. It reports each difference with the file and
// line of the record, so a failure reads like a compiler message.
//
// A strategy is the way the provider is asked to execute: the
// initialization properties the data source gets before Initialize. Every
// strategy runs the same files and must give the same results.
#pragma once

#include <comrt.h>
#include <oledb.h>

#include <ostream>
#include <string>
#include <vector>

// One way of executing statements.
struct CCaseStrategy {
    const char* name;
    // Properties of DBPROPSET_DBINIT that select the strategy.
    std::vector<DBPROP> (*pfnInitProperties)();
    // Whether a failure, by its error description, is the strategy
    // refusing what it cannot run (null: it refuses nothing). A refused
    // record is skipped, neither passed nor failed.
    bool (*pfnRefused)(const std::string& description) = nullptr;
};

// What a run of a file did: the records compared, and those skipped
// because the strategy refused them.
struct CCaseCounts {
    int compared = 0;
    int skipped = 0;
};

inline void PrintTo(const CCaseStrategy& strategy, std::ostream* os) { *os << strategy.name; }

// The strategies that every case file runs under.
const std::vector<CCaseStrategy>& CaseStrategies();

struct CCaseMismatch {
    std::string file;
    int line = 0;
    std::string message;
};

// Runs every record of the file under the strategy; documents are written
// into scratchDir. Empty when every record gives what the file expects.
std::vector<CCaseMismatch> RunCaseFile(const std::string& path, const CCaseStrategy& strategy,
                                       const std::string& scratchDir, CCaseCounts* pCounts = nullptr);

// The names of an HRESULT that case files may use ("DB_E_NOTABLE"), and
// its 0x... form for any other code.
std::string CaseErrorName(HRESULT hr);
