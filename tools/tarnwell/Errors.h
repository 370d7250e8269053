// Errors.h - HRESULTs in words, and the failures the tool reports.
//
// One table maps each code that the provider, its framework, the runtime and
// the loader return to its standard name and a plain-words explanation of
// what it means for a person running a query. Everything the tool prints
// about a failure goes through FormatFailure, so every command and the shell
// say it the same way.
#pragma once

#include <comrt.h>

#include <iosfwd>
#include <stdexcept>
#include <string>

namespace tarnwell {

// The standard name of hr ("DB_E_NOTABLE"), or "" when the table lacks it.
std::string HResultName(HRESULT hr);
// "DB_E_NOTABLE (0x80040E37)"; a code without a name is shown as
// "HRESULT 0x80040E61".
std::string HResultLabel(HRESULT hr);
// A sentence or two saying what hr means here; never empty.
std::string HResultExplanation(HRESULT hr);

// A call into the provider or the runtime that failed.
class ProviderFailure : public std::runtime_error {
public:
    // context: what the tool was doing ("running the query").
    // description, source: the error information the callee posted, if any.
    // details: what the tool found out itself (which property was refused).
    ProviderFailure(HRESULT hr, std::string context, std::string description = std::string(),
                    std::string source = std::string(), std::string details = std::string());

    HRESULT hr;
    std::string context;
    std::string description;
    std::string source;
    std::string details;
};

// The lines that name a failure on standard error, each ending in "\n":
//   tarnwell: <context> failed: DB_E_NOTABLE (0x80040E37)
//     <explanation>
//     <details>
//     Provider message (Tarnwell.XML.1): <description>
std::string FormatFailure(const ProviderFailure& failure);

// Clears the calling thread's error information, so that what is read after
// the next call is what that call posted.
void ClearErrorInfo();
// Takes the error information posted for the calling thread, if any.
void TakeErrorInfo(std::string* pDescription, std::string* pSource);

// Throws ProviderFailure(hr, context, <posted error information>) when hr is
// a failure; returns hr otherwise.
HRESULT Check(HRESULT hr, const char* context);

}  // namespace tarnwell
