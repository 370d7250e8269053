// PrivateData.h - the data source's private interface.
//
// Sessions, commands and rowsets reach the data source's loaded document and
// its provider options through IPrivateData, never through the property sets
// directly. The IID is fixed and belongs to this provider.
#pragma once

#include <comrt.h>

struct IXMLDOMDocument;

// {6E1C7F52-3B0A-4C8E-9A41-2D5B7E0F9C13}
DEFINE_GUID(IID_IPrivateData, 0x6E1C7F52, 0x3B0A, 0x4C8E, 0x9A, 0x41, 0x2D, 0x5B, 0x7E, 0x0F, 0x9C, 0x13);

struct IPrivateData : IUnknown {
    // The source document with a reference added; loaded on the first call.
    STDMETHOD(GetDocument)(IXMLDOMDocument** ppDoc) PURE;
    // The file name or URL to load; the caller frees the BSTR.
    STDMETHOD(GetFileName)(BSTR* pbstrFileName) PURE;
    // A copy of "XML Root"; the caller frees the BSTR.
    STDMETHOD(GetXmlRoot)(BSTR* pbstrXmlRoot) PURE;
    // "Max String Length".
    STDMETHOD(GetMaxStringLength)(LONG* plMaxStringLength) PURE;
    // "Protect Missing Tables".
    STDMETHOD(GetProtectMissingTables)(VARIANT_BOOL* pbProtectMissingTables) PURE;
    // "Column Scan Rows": how many elements of a table its columns are read
    // from (0 every one). A data source without the property scans the first.
    STDMETHOD(GetColumnScanRows)(LONG* plColumnScanRows) {
        if (plColumnScanRows == nullptr) return E_INVALIDARG;
        *plColumnScanRows = 1;
        return S_OK;
    }
    // "Infer Types": whether a column the document declares no type for
    // takes a number or date type from its scanned values. A data source
    // without the property infers nothing.
    STDMETHOD(GetInferTypes)(VARIANT_BOOL* pbInferTypes) {
        if (pbInferTypes == nullptr) return E_INVALIDARG;
        *pbInferTypes = VARIANT_FALSE;
        return S_OK;
    }
    // "Streaming" (a TARNWELL_STREAMING_ value), whether GetDocument holds
    // the document's head for a streaming read (else the whole tree), and
    // why, as IXMLCommandExplain::GetStrategy says it; the caller frees the
    // BSTR. Valid after GetDocument. A data source without the property
    // reads the tree.
    STDMETHOD(GetStreaming)(LONG* plMode, VARIANT_BOOL* pbStreamed, BSTR* pbstrWhy) {
        if (plMode == nullptr || pbStreamed == nullptr || pbstrWhy == nullptr) return E_INVALIDARG;
        *plMode = 0;
        *pbStreamed = VARIANT_FALSE;
        *pbstrWhy = nullptr;
        return S_OK;
    }
    // The whole document as a tree, with a reference added: GetDocument's
    // when that is the tree, else loaded at the first call, for a
    // statement a stream cannot run.
    STDMETHOD(GetTreeDocument)(IXMLDOMDocument** ppDoc) { return GetDocument(ppDoc); }
};
