// DomDocument.cpp - the document class and its parse error object.
//
// Loading is always synchronous: the document is complete (or the failure
// known) when load or loadXML returns, whatever async says. A failed load
// leaves an empty document and the reason in the parse error object.
#include "DomCommon.h"

#include <climits>
#include <cstring>

namespace xmldom {

namespace {

// A snapshot of one parse error record. get_parseError makes a new object from the document's
// m_err at each call, so an object a client still holds goes on describing the load it was asked
// about, whatever the document loads next. The numbers can be read at any time; the texts exist
// only when there is an error code.
class CParseError final : public CDispatchBase<IXMLDOMParseError> {
public:
    explicit CParseError(CParseErrorData data) : m_data(std::move(data)) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override try {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDispatch && riid != IID_IXMLDOMParseError) return E_NOINTERFACE;
        *ppv = static_cast<IXMLDOMParseError*>(this);
        AddRef();
        return S_OK;
    } DOM_CATCH
    STDMETHODIMP get_errorCode(LONG* p) override try { return Long(p, m_data.m_lErrorCode); } DOM_CATCH
    STDMETHODIMP get_url(BSTR* p) override try { return Text(p, m_data.m_szUrl); } DOM_CATCH
    STDMETHODIMP get_reason(BSTR* p) override try { return Text(p, m_data.m_szReason); } DOM_CATCH
    STDMETHODIMP get_srcText(BSTR* p) override try { return Text(p, m_data.m_szSrcText); } DOM_CATCH
    STDMETHODIMP get_line(LONG* p) override try { return Long(p, m_data.m_lLine); } DOM_CATCH
    STDMETHODIMP get_linepos(LONG* p) override try { return Long(p, m_data.m_lLinePos); } DOM_CATCH
    STDMETHODIMP get_filepos(LONG* p) override try { return Long(p, m_data.m_lFilePos); } DOM_CATCH

private:
    static HRESULT Long(LONG* p, LONG v) {
        if (!p) return E_INVALIDARG;
        *p = v;
        return S_OK;
    }
    // Without an error code there is no text to give: the caller gets a null string and S_FALSE,
    // which still counts as success under SUCCEEDED(). This is why a failed load must never leave
    // the code at 0.
    HRESULT Text(BSTR* p, const std::string& sz) {
        if (!p) return E_INVALIDARG;
        *p = nullptr;
        if (m_data.m_lErrorCode == 0) return S_FALSE;
        return MakeBstr(sz, p);
    }
    CParseErrorData m_data;
};

// Shared by the members that would hand out an object but are not implemented. The out pointer is
// cleared before the refusal, so a client that ignores the result finds null and not an
// uninitialised pointer to release. A null pp is tolerated.
HRESULT OutNull(void** pp) {
    if (pp) *pp = nullptr;
    return E_NOTIMPL;
}

// Parses "xmlns:p='uri' xmlns:q=\"uri\" ..." (blanks or line ends between).
bool ParseSelectionNamespaces(const std::string& sz, std::vector<std::pair<std::string, std::string>>* pOut) {
    // On failure the list may hold the declarations read before the bad one, so a caller should
    // parse into a list of its own and take it over only on true, as setProperty does.
    pOut->clear();
    size_t i = 0;
    auto skip = [&] {
        while (i < sz.size() && strchr(" \t\r\n", sz[i])) ++i;
    };
    // The skip before each test lets blanks at the end finish the loop instead of being read as a
    // broken declaration. Text that is empty or blank is valid and gives an empty list.
    for (skip(); i < sz.size(); skip()) {
        // Traced for xmlns:p='urn:a': i goes to 5, finds the colon and moves to 6; the prefix is
        // the one character there; '=' is at 7 and the quote at 8; the URI runs from 9 up to the
        // closing quote at 14, and i ends at 15. A plain xmlns='u' is accepted too and is listed
        // with an empty prefix.
        if (sz.compare(i, 5, "xmlns") != 0) return false;
        i += 5;
        std::string prefix;
        if (i < sz.size() && sz[i] == ':') {
            size_t j = ++i;
            while (i < sz.size() && sz[i] != '=' && !strchr(" \t\r\n", sz[i])) ++i;
            prefix = sz.substr(j, i - j);
        }
        skip();
        if (i >= sz.size() || sz[i] != '=') return false;
        ++i;
        skip();
        if (i >= sz.size() || (sz[i] != '\'' && sz[i] != '"')) return false;
        char q = sz[i++];
        // The value ends at the same kind of quote that opened it, so the other kind may stand
        // inside. The text between is taken as it is, with no entity decoding.
        size_t e = sz.find(q, i);
        if (e == std::string::npos) return false;
        pOut->emplace_back(prefix, sz.substr(i, e - i));
        i = e + 1;
    }
    return true;
}

// Only whole-number types are taken. Strings, floating-point values, booleans and by-reference
// variants give false, and *pll is then left unset.
bool AsInteger(const VARIANT& v, long long* pll) {
    switch (v.vt) {
    case VT_I2: *pll = v.iVal; return true;
    case VT_I4: *pll = v.lVal; return true;
    case VT_I8: *pll = v.llVal; return true;
    case VT_UI4: *pll = v.ulVal; return true;
    case VT_UI8:
        // A larger value would come out negative after the cast.
        if (v.ullVal > static_cast<unsigned long long>(LLONG_MAX)) return false;
        *pll = static_cast<long long>(v.ullVal);
        return true;
    default: return false;
    }
}

// Never fails: a type or text not listed here counts as false. The string test is exact, so "true"
// and "1" are true while "True" and "yes" are false.
bool IsTrue(const VARIANT& v) {
    if (v.vt == VT_BOOL) return v.boolVal != VARIANT_FALSE;
    if (v.vt == VT_I4) return v.lVal != 0;
    if (v.vt == VT_BSTR) {
        std::string s = ToUtf8(v.bstrVal);
        return s == "true" || s == "1";
    }
    return false;
}

}  // namespace

// The document starts with an empty tree, and each place that replaces m_spTree puts another real
// tree there. The other methods rely on this and use m_spTree without a null test.
CDocument::CDocument(const CLSID& clsid) : m_clsid(clsid), m_spTree(MakeEmptyTree()) {
    // Version 4.0 of the document resolves external resources by default.
    m_opts.m_bResolveExternals = clsid == CLSID_DOMDocument40;
}

STDMETHODIMP CDocument::QueryInterface(REFIID riid, void** ppv) try {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The class has several interface bases, each with its own pointer value, so each answer needs
    // its own cast. IUnknown must give the same pointer at every call, since COM clients compare
    // it to tell whether two interfaces belong to one object; it is answered through
    // IXMLDOMDocument2 always.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IXMLDOMNode || riid == IID_IXMLDOMDocument ||
        riid == IID_IXMLDOMDocument2)
        *ppv = static_cast<IXMLDOMDocument2*>(this);
    else if (riid == IID_IDomNodeInternal)
        *ppv = static_cast<IDomNodeInternal*>(this);
    else if (riid == IID_IXMLDOMTransformBatches)
        *ppv = static_cast<IXMLDOMTransformBatches*>(this);
    else if (riid == IID_IXMLDOMStreamDocument)
        *ppv = static_cast<IXMLDOMStreamDocument*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
} DOM_CATCH

CNodeRef CDocument::NodeRef() { return CNodeRef{reinterpret_cast<xmlNodePtr>(m_spTree->m_pDoc.get()), nullptr}; }

// Takes ownership of a finished libxml2 document and makes it this document's content. A new CTree
// is built instead of refilling the old one, because others may share the old one. The schemas are
// loaded before m_spTree is replaced, so an exception there leaves the previous content in place.
void CDocument::AdoptTree(XmlDocHolder pResult) {
    auto spTree = std::make_shared<CTree>();
    spTree->m_pDoc = std::move(pResult);
    LoadSchemas(spTree.get(), {}, nullptr);
    m_spTree = std::move(spTree);
    m_err = CParseErrorData();
}

// The common end of load and loadXML: bFromText says whether szSource is the XML itself or the
// name of where it is. Both callers have already tested isSuccessful for null.
HRESULT CDocument::Load(const std::string& szSource, bool bFromText, VARIANT_BOOL* isSuccessful) {
    *isSuccessful = VARIANT_FALSE;
    CParseErrorData err;
    // The options are read here, at load time, so changing one affects later loads and not the
    // tree already held.
    TreePtr spTree = LoadTree(szSource, bFromText, m_opts, &err);
    if (!spTree) {
        // The earlier content is dropped on failure as well; a client cannot go on with the old
        // document after a failed load.
        m_spTree = MakeEmptyTree();
        m_err = std::move(err);
        // A failure reported without a code still needs one: clients test errorCode for 0, and the
        // error object withholds its texts while it is 0.
        if (m_err.m_lErrorCode == 0) m_err.m_lErrorCode = E_FAIL;
        // Running out of memory is no verdict on the document: the load
        // itself fails.
        return m_err.m_lErrorCode == E_OUTOFMEMORY ? E_OUTOFMEMORY : S_FALSE;
    }
    m_spTree = std::move(spTree);
    m_err = CParseErrorData();
    *isSuccessful = VARIANT_TRUE;
    return S_OK;
}

STDMETHODIMP CDocument::load(VARIANT xmlSource, VARIANT_BOOL* isSuccessful) try {
    if (!isSuccessful) return E_INVALIDARG;
    *isSuccessful = VARIANT_FALSE;
    VARIANT* pv = &xmlSource;
    // Script clients often pass a variable by reference, so one level of variant reference is
    // followed, and then a string by reference or by value is accepted. A reference holding a null
    // pointer matches neither and ends in E_INVALIDARG, with the current tree and error untouched.
    if (pv->vt == (VT_VARIANT | VT_BYREF) && pv->pvarVal) pv = pv->pvarVal;
    if (pv->vt == (VT_BSTR | VT_BYREF) && pv->pbstrVal) return Load(ToUtf8(*pv->pbstrVal), false, isSuccessful);
    if (pv->vt != VT_BSTR) return E_INVALIDARG;
    return Load(ToUtf8(pv->bstrVal), false, isSuccessful);
} DOM_CATCH

STDMETHODIMP CDocument::loadHead(VARIANT xmlSource, VARIANT_BOOL* isSuccessful) try {
    if (!isSuccessful) return E_INVALIDARG;
    *isSuccessful = VARIANT_FALSE;
    VARIANT* pv = &xmlSource;
    if (pv->vt == (VT_VARIANT | VT_BYREF) && pv->pvarVal) pv = pv->pvarVal;
    std::string szSource;
    if (pv->vt == (VT_BSTR | VT_BYREF) && pv->pbstrVal) szSource = ToUtf8(*pv->pbstrVal);
    else if (pv->vt == VT_BSTR) szSource = ToUtf8(pv->bstrVal);
    else return E_INVALIDARG;
    // Forgotten before the attempt and set again only after success, so after a failed head load
    // transformStream refuses with E_UNEXPECTED instead of running on the previous source. An
    // argument of the wrong type returns above and keeps the previous one.
    m_szStreamSource.clear();
    CParseErrorData err;
    TreePtr spTree = LoadHead(szSource, m_opts, &err);
    if (!spTree) {
        m_spTree = MakeEmptyTree();
        m_err = std::move(err);
        if (m_err.m_lErrorCode == 0) m_err.m_lErrorCode = E_FAIL;
        return m_err.m_lErrorCode == E_OUTOFMEMORY ? E_OUTOFMEMORY : S_FALSE;
    }
    m_spTree = std::move(spTree);
    m_err = CParseErrorData();
    m_szStreamSource = std::move(szSource);
    *isSuccessful = VARIANT_TRUE;
    return S_OK;
} DOM_CATCH

STDMETHODIMP CDocument::transformStream(IXMLDOMNode* stylesheet, BSTR rowName, BSTR rowNamespace, LONG cbBatch,
                                        IXMLDOMStreamSink* sink) try {
    // cbBatch is cast to size_t below, where a negative number would turn into an enormous one.
    // Zero passes.
    if (!stylesheet || !sink || !rowName || cbBatch < 0) return E_INVALIDARG;
    if (m_szStreamSource.empty()) return E_UNEXPECTED;  // no head was loaded
    CNodeRef ref;
    TreePtr spStyleTree;
    // Any node of the stylesheet will do: it only leads to its tree, and the whole document of
    // that tree is compiled. Holding spStyleTree keeps that document alive during the run.
    if (!GetNodeRef(stylesheet, &ref, &spStyleTree, nullptr) || !spStyleTree || !spStyleTree->m_pDoc)
        return E_INVALIDARG;
    HRESULT hr = S_OK;
    StylesheetHolder spStyle = CompileStylesheet(spStyleTree->m_pDoc.get(), &hr);
    if (!spStyle) return hr;
    CParseErrorData err;
    hr = TransformStream(m_szStreamSource, m_opts, spStyle.get(), ToUtf8(rowName), ToUtf8(rowNamespace), 
                         static_cast<size_t>(cbBatch), sink, &err);
    // The parse error is replaced only when the run reports one; otherwise the earlier record
    // stays. The outcome of the run itself is in hr.
    if (err.m_lErrorCode != 0) m_err = std::move(err);
    return hr;
} DOM_CATCH

STDMETHODIMP CDocument::loadXML(BSTR bstrXML, VARIANT_BOOL* isSuccessful) try {
    if (!isSuccessful) return E_INVALIDARG;
    *isSuccessful = VARIANT_FALSE;
    return Load(ToUtf8(bstrXML), true, isSuccessful);
} DOM_CATCH

STDMETHODIMP CDocument::get_parseError(IXMLDOMParseError** errorObj) try {
    // An object is handed out even when nothing went wrong; its errorCode is then 0.
    if (!errorObj) return E_INVALIDARG;
    *errorObj = new (std::nothrow) CParseError(m_err);
    return *errorObj ? S_OK : E_OUTOFMEMORY;
} DOM_CATCH

STDMETHODIMP CDocument::get_url(BSTR* urlString) try {
    if (!urlString) return E_INVALIDARG;
    *urlString = nullptr;
    // libxml2 leaves URL null when it was given no address for the document.
    const xmlChar* url = m_spTree->m_pDoc->URL;
    if (!url) return S_FALSE;
    return MakeBstr(url, urlString);
} DOM_CATCH

STDMETHODIMP CDocument::get_readyState(LONG* value) try {
    if (!value) return E_INVALIDARG;
    *value = 4;  // complete: loads are synchronous
    return S_OK;
} DOM_CATCH

STDMETHODIMP CDocument::get_async(VARIANT_BOOL* isAsync) try {
    if (!isAsync) return E_INVALIDARG;
    *isAsync = m_bAsync ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
} DOM_CATCH
STDMETHODIMP CDocument::put_async(VARIANT_BOOL isAsync) try {
    // Only remembered, so that a client reads back what it set; the loading code above does not
    // look at it.
    m_bAsync = isAsync != VARIANT_FALSE;
    return S_OK;
} DOM_CATCH
STDMETHODIMP CDocument::abort() { return S_OK; }
STDMETHODIMP CDocument::get_validateOnParse(VARIANT_BOOL* p) try {
    if (!p) return E_INVALIDARG;
    *p = m_opts.m_bValidateOnParse ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
} DOM_CATCH
STDMETHODIMP CDocument::put_validateOnParse(VARIANT_BOOL v) try {
    // Any nonzero value counts as true and is read back as VARIANT_TRUE: put 1, get -1. The other
    // switches below work the same way.
    m_opts.m_bValidateOnParse = v != VARIANT_FALSE;
    return S_OK;
} DOM_CATCH
STDMETHODIMP CDocument::get_resolveExternals(VARIANT_BOOL* p) try {
    if (!p) return E_INVALIDARG;
    *p = m_opts.m_bResolveExternals ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
} DOM_CATCH
STDMETHODIMP CDocument::put_resolveExternals(VARIANT_BOOL v) try {
    m_opts.m_bResolveExternals = v != VARIANT_FALSE;
    return S_OK;
} DOM_CATCH
STDMETHODIMP CDocument::get_preserveWhiteSpace(VARIANT_BOOL* p) try {
    if (!p) return E_INVALIDARG;
    *p = m_opts.m_bPreserveWhiteSpace ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
} DOM_CATCH
STDMETHODIMP CDocument::put_preserveWhiteSpace(VARIANT_BOOL v) try {
    m_opts.m_bPreserveWhiteSpace = v != VARIANT_FALSE;
    return S_OK;
} DOM_CATCH
STDMETHODIMP CDocument::put_onreadystatechange(VARIANT) { return E_NOTIMPL; }
STDMETHODIMP CDocument::put_ondataavailable(VARIANT) { return E_NOTIMPL; }
STDMETHODIMP CDocument::put_ontransformnode(VARIANT) { return E_NOTIMPL; }

STDMETHODIMP CDocument::get_documentElement(IXMLDOMElement** DOMElement) try {
    if (!DOMElement) return E_INVALIDARG;
    *DOMElement = nullptr;
    xmlNodePtr pRoot = xmlDocGetRootElement(m_spTree->m_pDoc.get());
    if (!pRoot) return S_FALSE;
    CRef<IXMLDOMNode> spNode;
    // MakeNode gives the general node interface, so the element interface is asked of it
    // afterwards. spNode drops its own reference on return, leaving the client with the one from
    // QueryInterface.
    HRESULT hr = MakeNode(this, m_spTree, pRoot, spNode.out());
    if (FAILED(hr)) return hr;
    return spNode->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(DOMElement));
} DOM_CATCH

STDMETHODIMP CDocument::getElementsByTagName(BSTR tagName, IXMLDOMNodeList** resultList) try {
    if (!resultList) return E_INVALIDARG;
    *resultList = nullptr;
    std::string sz = ToUtf8(tagName);
    std::u16string q = ToUtf16(sz == "*" ? std::string("//*") : "//*[name()='" + sz + "']");
    BSTR bstr = SysAllocStringLen(q.data(), static_cast<UINT>(q.size()));
    if (!bstr) return E_OUTOFMEMORY;
    HRESULT hr = selectNodes(bstr, resultList);
    SysFreeString(bstr);
    return hr;
} DOM_CATCH

STDMETHODIMP CDocument::nodeFromID(BSTR idString, IXMLDOMNode** node) try {
    if (!node) return E_INVALIDARG;
    *node = nullptr;
    std::string sz = ToUtf8(idString);
    // libxml2 finds only attributes it registered as IDs, by a DTD declaration or as xml:id; an
    // attribute merely called "id" does not count. It returns the attribute, and the node wanted
    // is the element that owns it.
    xmlAttrPtr pAttr = xmlGetID(m_spTree->m_pDoc.get(), Xc(sz.c_str()));
    if (!pAttr || !pAttr->parent) return S_FALSE;
    return MakeNode(this, m_spTree, pAttr->parent, node);
} DOM_CATCH

STDMETHODIMP CDocument::get_doctype(IXMLDOMDocumentType** p) try {
    return OutNull(reinterpret_cast<void**>(p));
} DOM_CATCH
STDMETHODIMP CDocument::get_implementation(IXMLDOMImplementation** p) try {
    return OutNull(reinterpret_cast<void**>(p));
} DOM_CATCH
STDMETHODIMP CDocument::putref_documentElement(IXMLDOMElement*) { return E_NOTIMPL; }
STDMETHODIMP CDocument::createElement(BSTR, IXMLDOMElement** p) try {
    return OutNull(reinterpret_cast<void**>(p));
} DOM_CATCH
STDMETHODIMP CDocument::createDocumentFragment(IXMLDOMDocumentFragment** p) try {
    return OutNull(reinterpret_cast<void**>(p));
} DOM_CATCH
STDMETHODIMP CDocument::createTextNode(BSTR, IXMLDOMText** p) try {
    return OutNull(reinterpret_cast<void**>(p));
} DOM_CATCH
STDMETHODIMP CDocument::createComment(BSTR, IXMLDOMComment** p) try {
    return OutNull(reinterpret_cast<void**>(p));
} DOM_CATCH
STDMETHODIMP CDocument::createCDATASection(BSTR, IXMLDOMCDATASection** p) try {
    return OutNull(reinterpret_cast<void**>(p));
} DOM_CATCH
STDMETHODIMP CDocument::createProcessingInstruction(BSTR, BSTR, IXMLDOMProcessingInstruction** p) try {
    return OutNull(reinterpret_cast<void**>(p));
} DOM_CATCH
STDMETHODIMP CDocument::createAttribute(BSTR, IXMLDOMAttribute** p) try {
    return OutNull(reinterpret_cast<void**>(p));
} DOM_CATCH
STDMETHODIMP CDocument::createEntityReference(BSTR, IXMLDOMEntityReference** p) try {
    return OutNull(reinterpret_cast<void**>(p));
} DOM_CATCH
STDMETHODIMP CDocument::createNode(VARIANT, BSTR, BSTR, IXMLDOMNode** p) try {
    return OutNull(reinterpret_cast<void**>(p));
} DOM_CATCH
STDMETHODIMP CDocument::save(VARIANT) { return E_NOTIMPL; }

STDMETHODIMP CDocument::get_namespaces(IXMLDOMSchemaCollection** namespaceCollection) try {
    if (!namespaceCollection) return E_INVALIDARG;
    *namespaceCollection = nullptr;
    return MakeSchemaCollection(m_spTree, namespaceCollection);
} DOM_CATCH
STDMETHODIMP CDocument::get_schemas(VARIANT* otherCollection) try {
    if (!otherCollection) return E_INVALIDARG;
    // VariantInit does not release what the variant held, so the caller must pass one that owns
    // nothing. The answer is always empty, as putref_schemas accepts no collection.
    VariantInit(otherCollection);
    return S_FALSE;
} DOM_CATCH
STDMETHODIMP CDocument::putref_schemas(VARIANT) { return E_NOTIMPL; }
STDMETHODIMP CDocument::validate(IXMLDOMParseError** p) try { return OutNull(reinterpret_cast<void**>(p)); } DOM_CATCH

STDMETHODIMP CDocument::setProperty(BSTR name, VARIANT value) try {
    // Property names are matched exactly, case included. Each value is checked before it is
    // stored, so a refused one leaves the previous setting in force.
    std::string szName = ToUtf8(name);
    if (szName == "SelectionLanguage") {
        if (value.vt != VT_BSTR) return E_INVALIDARG;
        std::string sz = ToUtf8(value.bstrVal);
        if (sz != "XPath" && sz != "XSLPattern") return E_FAIL;
        m_szSelectionLanguage = sz;
        return S_OK;
    }
    if (szName == "SelectionNamespaces") {
        if (value.vt != VT_BSTR) return E_INVALIDARG;
        std::string sz = ToUtf8(value.bstrVal);
        std::vector<std::pair<std::string, std::string>> aNs;
        // The new list replaces the old one whole; it does not add to it. The text is kept beside
        // the parsed pairs so that getProperty can return it exactly as given, while prefix
        // lookups read the pairs.
        if (!ParseSelectionNamespaces(sz, &aNs))
            return ReportFailure(E_FAIL, "SelectionNamespaces is not a list of namespace declarations: " + sz);
        m_szSelectionNamespaces = sz;
        m_aSelectionNs = std::move(aNs);
        return S_OK;
    }
    if (szName == "NewParser") {
        m_bNewParser = IsTrue(value);
        return S_OK;
    }
    if (szName == "NetworkExternals") {
        m_opts.m_bNetworkExternals = IsTrue(value);
        return S_OK;
    }
    // The limits on fetching over the network: seconds, seconds, bytes.
    if (szName == "FetchTimeout" || szName == "FetchStallTimeout" || szName == "FetchMaxSize") {
        long long ll = 0;
        // Zero is refused along with negative numbers, so it cannot be used to mean "no limit". A
        // number passed as a string is refused too.
        if (!AsInteger(value, &ll) || ll < 1)
            return ReportFailure(E_INVALIDARG, szName + " takes a positive whole number.");
        if (szName == "FetchMaxSize") {
            m_opts.m_limits.m_cbMaxSize = ll;
            return S_OK;
        }
        // Keeps a stored time small enough to be multiplied by 1000 without overflowing a long.
        // Where long has 32 bits, the largest accepted is 2147483 seconds.
        if (ll > LONG_MAX / 1000) return ReportFailure(E_INVALIDARG, szName + " is too large.");
        (szName == "FetchTimeout" ? m_opts.m_limits.m_lTimeout : m_opts.m_limits.m_lStallTimeout) =
            static_cast<long>(ll);
        return S_OK;
    }
    // These names are accepted, whatever the value, and nothing is stored. Setting ValidateOnParse
    // or ResolveExternals here therefore does not change the load options; put_validateOnParse and
    // put_resolveExternals do.
    if (szName == "ProhibitDTD" || szName == "AllowDocumentFunction" || szName == "AllowXsltScript" ||
        szName == "MaxElementDepth" || szName == "ResolveExternals" || szName == "ValidateOnParse" ||
        szName == "ServerHTTPRequest" || szName == "UseInlineSchema" || szName == "MultipleErrorMessages")
        return S_OK;
    return E_FAIL;
} DOM_CATCH

STDMETHODIMP CDocument::getProperty(BSTR name, VARIANT* value) try {
    if (!value) return E_INVALIDARG;
    // Makes the result an empty variant first, so a client that asks for an unknown name gets
    // E_FAIL and a variant it can clear.
    VariantInit(value);
    std::string szName = ToUtf8(name);
    if (szName == "SelectionLanguage") return MakeBstrVariant(m_szSelectionLanguage, value);
    if (szName == "SelectionNamespaces") return MakeBstrVariant(m_szSelectionNamespaces, value);
    if (szName == "NewParser" || szName == "NetworkExternals") {
        value->vt = VT_BOOL;
        value->boolVal = (szName == "NewParser" ? m_bNewParser : m_opts.m_bNetworkExternals) ? VARIANT_TRUE
                                                                                            : VARIANT_FALSE;
        return S_OK;
    }
    if (szName == "FetchTimeout" || szName == "FetchStallTimeout") {
        value->vt = VT_I4;
        value->lVal = static_cast<LONG>(szName == "FetchTimeout" ? m_opts.m_limits.m_lTimeout
                                                                 : m_opts.m_limits.m_lStallTimeout);
        return S_OK;
    }
    if (szName == "FetchMaxSize") {
        // Always 64 bits wide, since the limit may exceed what VT_I4 holds; a client that set it
        // with a VT_I4 must still read llVal.
        value->vt = VT_I8;
        value->llVal = m_opts.m_limits.m_cbMaxSize;
        return S_OK;
    }
    // Also the answer for the names that setProperty accepts without storing.
    return E_FAIL;
} DOM_CATCH

}  // namespace xmldom
