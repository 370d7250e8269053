// xmlstream.h - the streaming capability of this build's XML parser.
//
// A document too large to hold as a tree can still be queried: the parser
// reads it once as a stream, keeps only the row elements of one name that
// are complete and not yet handed on, runs a compiled stylesheet over a
// bounded batch of them at a time and gives each batch's output to a sink.
// The capability is this parser's own: a consumer asks the document for
// IXMLDOMStreamDocument through QueryInterface and keeps to the tree when
// the parser does not offer it (the platform's own parser never does).
// The batches' outputs go to an IXMLDOMStreamSink (xmlbatches.h), as a
// tree's batches do.
#pragma once

#include "xmlbatches.h"

// {3B8F7E21-64C5-4F0B-A1D7-5E2C9A40B6D3}
DEFINE_GUID(IID_IXMLDOMStreamDocument, 0x3B8F7E21, 0x64C5, 0x4F0B, 0xA1, 0xD7, 0x5E, 0x2C, 0x9A, 0x40, 0xB6, 0xD3);

// The errorCode of the parse error when a document cannot be read as a
// stream and still mean what its tree means: its DTD or its schemas are
// checked against the whole document. The tree load of the same document
// is unaffected.
inline constexpr LONG XMLSTREAM_E_NEEDSTREE = static_cast<LONG>(0x80004001L);  // E_NOTIMPL

struct IXMLDOMStreamDocument : IUnknown {
    // Reads the whole document at xmlSource (a path or URL, as load takes
    // it) with the document's own options and limits, and keeps of it the
    // first element of every name (namespace and local name), each with
    // its whole subtree and its ancestors: what a reader of the first
    // elements of a name sees, in document order, with bounded memory.
    // The document then holds that head, and transformStream reads the same
    // source again. Failures as load gives them: *isSuccessful false and
    // the reason in parseError, whose errorCode is XMLSTREAM_E_NEEDSTREE
    // for a document that cannot be read as a stream.
    STDMETHOD(loadHead)(VARIANT xmlSource, VARIANT_BOOL* isSuccessful) PURE;

    // Reads the source of the last loadHead again as a stream. Every
    // outermost element named rowName in rowNamespace (empty: in no
    // namespace) is collected whole, as the tree holds it, under copies of
    // its ancestors with their namespace declarations; complete rows are
    // grouped in batches of about cbBatch bytes of the source (0: the
    // parser's choice) in document order, the compiled stylesheet is run on
    // each batch and the output document of the batch goes to
    // sink->OnBatch. Element identities (generate-id) are those of the
    // tree of the whole document. A failure of the sink stops the read and
    // is returned; a fault of the document after some batches were handed
    // on is returned with the parse error set, as load sets it.
    STDMETHOD(transformStream)(IXMLDOMNode* stylesheet, BSTR rowName, BSTR rowNamespace, LONG cbBatch,
                               IXMLDOMStreamSink* sink) PURE;
};
