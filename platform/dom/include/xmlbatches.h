// xmlbatches.h - a transformation whose output is handed on in batches.
//
// transformNodeToObject builds the whole output tree before its consumer
// reads the first row of it, so a large result is held twice: as the
// output tree and as whatever the consumer makes of it. This build's
// parser can instead hand the output on while the transformation runs:
// the rows written so far (children of the output's document element with
// one name) go, at intervals, into an output document of their own, which
// the consumer reads and releases before the transformation goes on. The
// capability is this parser's own: a consumer asks the document for
// IXMLDOMTransformBatches through QueryInterface and transforms the usual
// way when the parser does not offer it (the platform's own parser never
// does).
#pragma once

#include "xmldom.h"

struct IXMLDOMStreamSink;

// {3B8F7E22-64C5-4F0B-A1D7-5E2C9A40B6D3}
DEFINE_GUID(IID_IXMLDOMStreamSink, 0x3B8F7E22, 0x64C5, 0x4F0B, 0xA1, 0xD7, 0x5E, 0x2C, 0x9A, 0x40, 0xB6, 0xD3);
// {3B8F7E23-64C5-4F0B-A1D7-5E2C9A40B6D3}
DEFINE_GUID(IID_IXMLDOMTransformBatches, 0x3B8F7E23, 0x64C5, 0x4F0B, 0xA1, 0xD7, 0x5E, 0x2C, 0x9A, 0x40, 0xB6, 0xD3);

struct IXMLDOMStreamSink : IUnknown {
    // The output of one batch: a document the stylesheet's output moved
    // into, with a document element of the output's name. It is the sink's
    // to read during the call only. A failure stops the transformation,
    // which then returns it.
    STDMETHOD(OnBatch)(IXMLDOMDocument* pOutput) PURE;
};

struct IXMLDOMTransformBatches : IUnknown {
    // Transforms this document with stylesheet as transformNodeToObject
    // does, with the same rules and failures, and hands the output to sink:
    // whenever cRows elements named rowName (no namespace) have been
    // written as children of the output's document element, those written
    // so far move into a batch document for sink->OnBatch; what is left
    // when the transformation ends is the last batch, which is given even
    // when it holds no row. The rows arrive whole and in output order.
    // cRows below 1 means the parser's choice.
    STDMETHOD(transformNodeToBatches)(IXMLDOMNode* stylesheet, BSTR rowName, LONG cRows,
                                      IXMLDOMStreamSink* sink) PURE;
};
