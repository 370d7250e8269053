// XMLSource.h - the data source object.
//
// CXMLSource is the one object a consumer creates by class id. It holds the
// initialization properties (among them the XML file's name), checks at
// Initialize that the XML parser can be created and that the file is there,
// makes sessions, and owns the one parsed source document that every query
// and schema rowset of its sessions works on. The document is loaded at the
// first request for it, never at Initialize, and then kept until the data
// source goes away or is uninitialized.
//
// Sessions, commands and rowsets reach the data source through IPrivateData:
// the document and the provider's own options "XML Root", "Max String
// Length" and "Protect Missing Tables".
#pragma once

#include <atldb.h>
#include <xmldom.h>

#include "common/OleText.h"
#include "datasource/PrivateData.h"
#include "provider/Properties.h"
#include "server/ProviderIds.h"

// Makes a session (plain, or aggregated inside pUnkOuter) whose site is the
// data source pDataSource, and hands out its interface riid. Defined with
// the session class.
HRESULT CreateXMLSession(IUnknown* pUnkOuter, IUnknown* pDataSource, REFIID riid, void** ppv);

class CXMLSource : public CComObjectRootEx<CComSingleThreadModel>,
                   public CComCoClass<CXMLSource, &CLSID_XMLSource>,
                   public IDBCreateSession,
                   public IDBInitializeImpl<CXMLSource>,
                   public IDBPropertiesImpl<CXMLSource>,
                   public IPersistImpl<CXMLSource>,
                   public IInternalConnectionImpl<CXMLSource>,
                   public IPrivateData,
                   public IProvideClassInfoImpl<CXMLSource, &CLSID_XMLSource, &LIBID_TarnwellProvider, 1, 0>,
                   public ISupportErrorInfo {
public:
    DECLARE_PROPSET_MAP(CXMLSource, DataSourcePropSetMap)

    BEGIN_COM_MAP(CXMLSource)
    COM_INTERFACE_ENTRY_IID(IID_IDBCreateSession, IDBCreateSession)
    COM_INTERFACE_ENTRY_IID(IID_IDBInitialize, IDBInitialize)
    COM_INTERFACE_ENTRY_IID(IID_IDBProperties, IDBProperties)
    COM_INTERFACE_ENTRY_IID(IID_IPersist, IPersist)
    COM_INTERFACE_ENTRY_IID(IID_IInternalConnection, IInternalConnection)
    COM_INTERFACE_ENTRY_IID(IID_IPrivateData, IPrivateData)
    COM_INTERFACE_ENTRY_IID(IID_IProvideClassInfo, IProvideClassInfo)
    COM_INTERFACE_ENTRY_IID(IID_ISupportErrorInfo, ISupportErrorInfo)
    END_COM_MAP()

    // The class script of the module's resources, with the provider's
    // friendly name.
    static HRESULT WINAPI UpdateRegistry(BOOL bRegister);

    // Loads the property values' defaults.
    HRESULT FinalConstruct();

    // IDBCreateSession: E_INVALIDARG for a null out pointer, E_UNEXPECTED
    // before Initialize, DB_E_NOAGGREGATION for an outer object with an IID
    // other than IID_IUnknown; else a new session with this data source as
    // its site.
    STDMETHOD(CreateSession)(IUnknown* pUnkOuter, REFIID riid, IUnknown** ppDBSession) override;

    // IDBInitialize. Initialize first probes the XML parser (0x800403E8 with
    // message 1000 when it cannot be created) and checks that the file
    // exists (0x800403E9 with message 1001; a name holding "://" is a URL
    // and is not checked), then initializes; the checks run before the
    // already-initialized test. Uninitialize, allowed only while no session
    // is open, also drops the loaded document, so that a data source
    // initialized again with another file serves the new file.
    STDMETHOD(Initialize)() override;
    STDMETHOD(Uninitialize)() override;

    // IPrivateData. GetDocument loads the document at its first call and
    // hands out the same one afterwards; E_UNEXPECTED before Initialize.
    STDMETHOD(GetDocument)(IXMLDOMDocument** ppDoc) override;
    STDMETHOD(GetFileName)(BSTR* pbstrFileName) override;
    STDMETHOD(GetXmlRoot)(BSTR* pbstrXmlRoot) override;
    STDMETHOD(GetMaxStringLength)(LONG* plMaxStringLength) override;
    STDMETHOD(GetProtectMissingTables)(VARIANT_BOOL* pbProtectMissingTables) override;
    STDMETHOD(GetColumnScanRows)(LONG* plColumnScanRows) override;
    STDMETHOD(GetInferTypes)(VARIANT_BOOL* pbInferTypes) override;
    // GetDocument holds the head of the document for a streaming read when
    // "Streaming" is On, or Auto for a local file of at least
    // TARNWELL_STREAMING_AUTO_BYTES, and the parser can stream the
    // document; else the tree.
    STDMETHOD(GetStreaming)(LONG* plMode, VARIANT_BOOL* pbStreamed, BSTR* pbstrWhy) override;
    STDMETHOD(GetTreeDocument)(IXMLDOMDocument** ppDoc) override;

    // ISupportErrorInfo: S_OK for IID_IDBInitialize, S_FALSE otherwise.
    STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) override;

private:
    // One DBPROPSET_DBINIT value.
    HRESULT GetInitProperty(DBPROPID dwPropId, VARIANT* pvValue);
    HRESULT GetInitBool(DBPROPID dwPropId, VARIANT_BOOL* pbValue);

    // Parser options and XPath set-up of a freshly made document.
    HRESULT ConfigureNewParser(IXMLDOMDocument* pDoc);
    // Whether externals may come over the network, and the limits on
    // fetching the document and each external.
    HRESULT ConfigureNetwork(IXMLDOMDocument* pDoc);
    HRESULT ConfigureSelection(IXMLDOMDocument* pDoc);
    // Creates, configures and loads the source document; *ppDoc is set only
    // when all of it succeeded.
    // With bHead, the head of the document for a streaming read instead;
    // S_FALSE with nothing loaded when the parser cannot stream it, and
    // the reason in strWhy.
    HRESULT LoadDocument(IXMLDOMDocument** ppDoc, bool bHead = false, OleString* pstrWhy = nullptr);
    // Whether the document is to be streamed, and why (or why not).
    HRESULT ChooseStreaming(BSTR bstrName, LONG* plMode, bool* pbStream, OleString& strWhy);

    // The loaded source document; null until the first successful
    // GetDocument, and again after Uninitialize.
    CComPtr<IXMLDOMDocument> m_spDoc;
    // How m_spDoc was read (valid while it is loaded), and the whole tree
    // loaded beside a streamed head for a statement the stream cannot run.
    LONG m_lStreamingMode = 0;
    bool m_bStreamed = false;
    OleString m_strStreamingWhy;
    CComPtr<IXMLDOMDocument> m_spTreeDoc;
};
