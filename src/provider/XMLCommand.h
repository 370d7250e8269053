// XMLCommand.h - the OLE DB command.
//
// A session makes commands. The consumer sets SQL text on a command, may set
// rowset properties and create accessors, and executes it; every execution
// makes a new CXMLRowset with a copy of the command's text, properties and
// accessors, and runs the query before the rowset is returned. The command
// itself never parses its text: it takes no parameters, is never prepared
// and describes no columns. While a rowset of its making is alive, its text
// and properties stay as they are (DB_E_OBJECTOPEN).
//
// Besides the standard interfaces the command offers the provider's own
// IXMLCommandExplain, which hands out the stylesheet of the last successful
// execution. A refused statement (one that does not parse, names a table
// the document lacks or a column its tables lack, or a FROM list the query
// cannot run) leaves an error record for ICommand, which ISupportErrorInfo
// announces.
#pragma once

#include <atlbase.h>
#include <atlcom.h>
#include <atldb.h>
#include <comrt.h>
#include <oledb.h>

#include <tarnwell.h>
#include "provider/Properties.h"

class CXMLCommand : public CComObjectRootEx<CComSingleThreadModel>,
                    public IAccessorImpl<CXMLCommand>,
                    public ICommandTextImpl<CXMLCommand>,
                    public ICommandPropertiesImpl<CXMLCommand>,
                    public IObjectWithSiteImpl<CXMLCommand>,
                    public IConvertTypeImpl<CXMLCommand>,
                    public IColumnsInfoImpl<CXMLCommand>,
                    public IInternalCommandConnectionImpl<CXMLCommand>,
                    public IXMLCommandExplain,
                    public ISupportErrorInfo {
public:
    DECLARE_PROPSET_MAP(CXMLCommand, RowsetPropSetMap)

    BEGIN_COM_MAP(CXMLCommand)
    COM_INTERFACE_ENTRY_IID(IID_IAccessor, IAccessor)
    COM_INTERFACE_ENTRY_IID(IID_ICommandText, ICommandText)
    COM_INTERFACE_ENTRY_IID(IID_ICommand, ICommand)
    COM_INTERFACE_ENTRY_IID(IID_ICommandProperties, ICommandProperties)
    COM_INTERFACE_ENTRY_IID(IID_IObjectWithSite, IObjectWithSite)
    COM_INTERFACE_ENTRY_IID(IID_IConvertType, IConvertType)
    COM_INTERFACE_ENTRY_IID(IID_IColumnsInfo, IColumnsInfo)
    COM_INTERFACE_ENTRY_IID(IID_IInternalConnection, IInternalConnection)
    COM_INTERFACE_ENTRY_IID(IID_IXMLCommandExplain, IXMLCommandExplain)
    COM_INTERFACE_ENTRY_IID(IID_ISupportErrorInfo, ISupportErrorInfo)
    END_COM_MAP()

    // The property values are made when the object is constructed; a
    // failure there fails the creation.
    HRESULT FinalConstruct() {
        HRESULT hr = ConvertResult();
        return FAILED(hr) ? hr : FInit();
    }

    // ICommand: a new rowset of the command's text, run before it is handed
    // out. Its stylesheet is kept for IXMLCommandExplain. The thread's error
    // record is cleared first, so a failure without a record of its own
    // never shows an earlier call's.
    STDMETHOD(Execute)(IUnknown* pUnkOuter, REFIID riid, DBPARAMS* pParams, DBROWCOUNT* pcRowsAffected,
                       IUnknown** ppRowset) override;

    // ICommandText: the framework's, and a new text forgets the stylesheet
    // of the old one.
    STDMETHOD(SetCommandText)(REFGUID rguidDialect, LPCOLESTR pwszCommand) override;

    // IColumnsInfo: the command knows no columns before it is executed;
    // only the rowset does. Both answer DB_E_NOCOMMAND without text.
    STDMETHOD(GetColumnInfo)(DBORDINAL* pcColumns, DBCOLUMNINFO** prgInfo, OLECHAR** ppStringsBuffer) override;
    STDMETHOD(MapColumnIDs)(DBORDINAL cColumnIDs, const DBID rgColumnIDs[], DBORDINAL rgColumns[]) override;

    // IXMLCommandExplain.
    STDMETHOD(GetStylesheet)(BSTR* pbstrStylesheet) override;
    STDMETHOD(GetDroppedNames)(BSTR* pbstrDropped) override;
    STDMETHOD(GetStrategy)(BSTR* pbstrStrategy) override;
    STDMETHOD(GetPlan)(BSTR* pbstrPlan) override;

    // ISupportErrorInfo: S_OK for IID_ICommand, S_FALSE otherwise.
    STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) override;

    // The stylesheet of the last successful Execute since the text was set;
    // empty when there is none.
    CComBSTR m_bstrStylesheet;
    // The dropped names of that Execute, as GetDroppedNames hands them out.
    CComBSTR m_bstrDropped;
    // How that Execute read the document, as GetStrategy hands it out.
    CComBSTR m_bstrStrategy;
    // The plan of that Execute, as GetPlan hands it out.
    CComBSTR m_bstrPlan;
};
