// DomBatches.h - handing a transformation's output on while it runs.
#pragma once

#include "DomCommon.h"

#include <xmlbatches.h>

#include <string>

namespace xmldom {

// One transformation's hand-over of its rows. After the stylesheet is
// compiled, Prepare puts a hook of the server's own after every literal
// result element of the row name; each time the hook runs the row just
// written is counted, and every cRows rows the rows written so far move
// from the output's document element into a batch document for the sink.
// libxslt's output tree thus never holds more than one batch.
class CBatches {
public:
    CBatches(std::string szRowName, long cRows, IXMLDOMStreamSink* pSink)
        : m_szRowName(std::move(szRowName)), m_cRows(cRows > 0 ? cRows : kDefaultRows), m_pSink(pSink) {}

    // False when the hooks could not be made (memory).
    bool Prepare(xsltStylesheetPtr pStyle);
    // The hook: a row was written at ctxt->insert.
    void RowWritten(xsltTransformContextPtr ctxt);
    // The first failure during the run (the sink's, or memory), else S_OK.
    HRESULT Result() const { return m_hr; }
    // The output left when the transformation ended, as the last batch.
    HRESULT Finish(XmlDocHolder spOut);

private:
    static constexpr long kDefaultRows = 2048;
    HRESULT Deliver(XmlDocHolder spDoc);

    std::string m_szRowName;
    long m_cRows;
    long m_cWritten = 0;
    IXMLDOMStreamSink* m_pSink;
    HRESULT m_hr = S_OK;
};

}  // namespace xmldom
