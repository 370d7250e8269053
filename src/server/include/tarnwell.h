// tarnwell.h - what a consumer of the provider compiles against beyond the
// OLE DB declarations: the provider's own initialization properties, the
// command's private explain interface, and the HRESULTs that only this
// provider returns.
//
// The provider itself, the tarnwell tool and the tests include this header,
// so each of these numbers is written here and nowhere else. It needs only
// the COM runtime and OLE DB headers, so a consumer includes it the way it
// includes an SDK header (pkg-config --cflags tarnwell). The values are
// part of the interface; tests/server/ProviderIdsTest.cpp pins each.
#pragma once

#include <comrt.h>
#include <oledb.h>

// ---------------------------------------------------------------- properties
// The provider's own initialization properties live in DBPROPSET_DBINIT,
// beside the standard ones, under ids 1000 to 1011.
#define DBPROPSET_TARNWELL_DBINIT DBPROPSET_DBINIT

inline constexpr DBPROPID DBPROP_XMLROOT = 1000;              // VT_BSTR, "/": match pattern of the first template
inline constexpr DBPROPID DBPROP_MAXSTRINGLENGTH = 1001;      // VT_I4, 120: size of string columns, at least 1
inline constexpr DBPROPID DBPROP_RESOLVEEXTERNALS = 1002;     // VT_BOOL, true: parser option at load
inline constexpr DBPROPID DBPROP_VALIDATEONPARSE = 1003;      // VT_BOOL, true: parser option at load
inline constexpr DBPROPID DBPROP_PROTECTMISSINGTABLES = 1004; // VT_BOOL, false: a missing table is no error
inline constexpr DBPROPID DBPROP_USENEWPARSER = 1005;         // VT_BOOL, false: parser option at load
inline constexpr DBPROPID DBPROP_NETWORKEXTERNALS = 1006;     // VT_BOOL, true: externals may come over the network
inline constexpr DBPROPID DBPROP_NETWORKTIMEOUT = 1007;       // VT_I4, 300: seconds for fetching one resource, at least 1
inline constexpr DBPROPID DBPROP_NETWORKMAXSIZE = 1008;       // VT_I4, 256 MiB: bytes of one fetched resource, at least 1
inline constexpr DBPROPID DBPROP_COLUMNSCANROWS = 1009;       // VT_I4, 1: elements a table's columns are read from, 0 all
inline constexpr DBPROPID DBPROP_INFERTYPES = 1010;           // VT_BOOL, false: undeclared columns typed from scanned values
inline constexpr DBPROPID DBPROP_STREAMING = 1011;            // VT_I4, 0: how the document is read, a TARNWELL_STREAMING_ value

// The values of DBPROP_STREAMING. Off reads the whole document as a tree.
// On reads it as a stream, with bounded memory: a statement that needs the
// whole document (a table reached outside the first table's rows, an XML
// Root other than "/", a column scan of more than the first element) fails
// with DB_E_ERRORSINCOMMAND and error information naming the reason, and a
// document whose DTD or schemas are validated fails to load. Auto streams
// a local file of TARNWELL_STREAMING_AUTO_BYTES or more and falls back to
// the tree for what the stream cannot run. Where the XML parser cannot
// stream, every value reads the tree.
inline constexpr LONG TARNWELL_STREAMING_OFF = 0;
inline constexpr LONG TARNWELL_STREAMING_ON = 1;
inline constexpr LONG TARNWELL_STREAMING_AUTO = 2;
inline constexpr long long TARNWELL_STREAMING_AUTO_BYTES = 256LL << 20;

// ---------------------------------------------------------------- HRESULTs
// Initialize found no XML parser registered (its error record carries the
// provider's message 1000).
inline constexpr HRESULT TARNWELL_E_NOPARSER = static_cast<HRESULT>(0x800403E8L);
// Initialize found no XML file at "Location" (message 1001).
inline constexpr HRESULT TARNWELL_E_NOFILE = static_cast<HRESULT>(0x800403E9L);
// Execute: the transformation ran, but its output holds no list of result
// rows to read.
inline constexpr HRESULT TARNWELL_E_NORESULTLIST = static_cast<HRESULT>(0x80040E61L);

// ---------------------------------------------------------------- explain
// The command's private interface that hands out the stylesheet of its last
// execution and the names that execution left out.
//
// Every query runs as one XSLT stylesheet built from the statement. A
// consumer that wants to see that stylesheet (the `tarnwell explain` command,
// a test, a person chasing an odd result) asks the command for this
// interface after ICommand::Execute. It is the provider's own interface, like
// the data source's IPrivateData: it changes nothing about the public
// behaviour of the command, and consumers that do not know it never see it.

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

    // How the command's last successful ICommand::Execute read the
    // document, as one line: "tree" or "stream", a colon, and why (the
    // Streaming property's value, the size that chose, or what the
    // statement or document needs that a stream cannot give).
    //
    // Results as for GetStylesheet; *pbstrStrategy is set to null first and
    // stays null on every failure.
    STDMETHOD(GetStrategy)(BSTR* pbstrStrategy) PURE;

    // The bound plan the command's last successful ICommand::Execute ran,
    // as text: what binding made of the statement (the options, the
    // namespaces, the tables and how each is reached, the catalogue, the
    // outputs, the condition as an expression, the sort keys), one item per
    // line ending in LF. The form is for people and tests to read; it may
    // grow lines in later versions.
    //
    // Results as for GetStylesheet; *pbstrPlan is set to null first and
    // stays null on every failure.
    STDMETHOD(GetPlan)(BSTR* pbstrPlan) PURE;
};
