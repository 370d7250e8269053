// ReportError.h - the error information of the provider's reported
// failures.
//
// A missing XML parser and a missing file at Initialize, a document that
// does not load at the first request, and command text that the front end
// refuses for a reason of its own (a character no statement may hold, text
// that does not parse, a FROM list it cannot run, a table the document
// lacks, a column of a condition its tables lack) reach the consumer with
// an error record besides their HRESULT. The record's source is the ProgID registered
// for the class id (so "Tarnwell.XML.1" once the provider is registered, and
// nothing while it is not), its description a message of the module's string
// table or a text such as the parser's reason. Every other failure of the
// provider is a bare HRESULT.
#pragma once

#include <comrt.h>

// Reports message nID of the module's string table ("Unknown Error" when the
// table lacks it). With hRes 0 the result is the error code of the message,
// 0x80040000 | nID (severity error, FACILITY_ITF); otherwise hRes. Help
// context and help file go into the record only when both are given.
HRESULT ReportError(REFCLSID clsid, UINT nID, DWORD dwHelpID = 0, LPCOLESTR lpszHelpFile = nullptr,
                    REFIID iid = GUID_NULL, HRESULT hRes = 0);

// Reports a text. With hRes 0 the result is DISP_E_EXCEPTION. A null text
// stands for message number 0, which the string table lacks: the
// description is then "Unknown Error" and the result 0x80040000.
HRESULT ReportError(REFCLSID clsid, LPCOLESTR lpszDesc, DWORD dwHelpID = 0, LPCOLESTR lpszHelpFile = nullptr,
                    REFIID iid = GUID_NULL, HRESULT hRes = 0);

// Refuses a command's text for the reason given: a record of the data
// source's class on ICommand, and DB_E_ERRORSINCOMMAND.
HRESULT ReportCommandError(LPCOLESTR lpszReason);
