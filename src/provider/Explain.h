// Explain.h - the command's private interface that hands out the stylesheet
// of its last execution and the names that execution left out.
//
// Every query runs as one XSLT stylesheet built from the statement. A
// consumer that wants to see that stylesheet (the `tarnwell explain` command,
// a test, a person chasing an odd result) asks the command for this
// interface after ICommand::Execute. It is the provider's own interface, like
// the data source's IPrivateData: it changes nothing about the public
// behaviour of the command, and consumers that do not know it never see it.
//
// The header needs only the COM runtime header, so a consumer can include it
// the way it includes an SDK header.
#pragma once

#include <comrt.h>

// {E00568E5-D76B-4AAE-B395-88D47D0C9A57}
DEFINE_GUID(IID_IXMLCommandExplain, 0xE00568E5, 0xD76B, 0x4AAE, 0xB3, 0x95, 0x88, 0xD4, 0x7D, 0x0C, 0x9A, 0x57);

// Offered by the command object (CXMLCommand) through QueryInterface.
struct IXMLCommandExplain : IUnknown {
    // The exact text of the stylesheet that the command's last successful
    // ICommand::Execute ran, as a new BSTR that the caller frees.
    //
    // Results:
    //   S_OK               *pbstrStylesheet holds the text.
    //   E_INVALIDARG       pbstrStylesheet is null.
    //   DB_E_NOCOMMAND     (0x80040E0C) the command has no text.
    //   DB_E_NOTPREPARED   (0x80040E4A) the command has text, but no Execute
    //                      has succeeded since the text was last set; a
    //                      failed Execute does not leave a stylesheet behind.
    //   E_OUTOFMEMORY      the copy could not be made.
    // *pbstrStylesheet is set to null first and stays null on every failure.
    // SetCommandText forgets the stylesheet of the earlier text.
    STDMETHOD(GetStylesheet)(BSTR* pbstrStylesheet) PURE;

    // The names the command's last successful ICommand::Execute left out:
    // select items and ORDER BY items that name no column of their table.
    // The result is as it always is without them; this says what they were.
    // One line for each, in the order the statement names them, ending in
    // LF, its fields separated by TAB:
    //   clause     "select" or "order by"
    //   name       the name as written
    //   table      the qualifier written, the first table for ORDER BY, the
    //              only table of the statement, or empty for an unqualified
    //              select item of several tables (looked for in every one)
    //   columns    the columns of that table (of every table when it is
    //              empty) by their XML names, separated by spaces
    //
    // Results:
    //   S_OK               *pbstrDropped holds the lines.
    //   S_FALSE            nothing was left out; *pbstrDropped is an empty text.
    //   E_INVALIDARG       pbstrDropped is null.
    //   DB_E_NOCOMMAND, DB_E_NOTPREPARED, E_OUTOFMEMORY as for GetStylesheet.
    // *pbstrDropped is set to null first and stays null on every failure.
    STDMETHOD(GetDroppedNames)(BSTR* pbstrDropped) PURE;
};
