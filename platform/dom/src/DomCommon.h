// DomCommon.h - internals shared by the parts of the XML DOM server.
//
// The server wraps libxml2 trees in COM objects. A loaded tree (CTree) is
// shared by its document and by every node object made from it, so a node
// stays valid after its document has loaded another file. Node objects are
// made on demand and hold no state besides the libxml2 pointer they stand
// for; nothing in the tree is copied.
#pragma once

#include "xmldom.h"
#include "xmlbatches.h"
#include "xmlstream.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#define DOM_EXPORT __attribute__((visibility("default")))

namespace xmldom {

// ---------------------------------------------------------------- module
// Live COM objects and server locks, for DllCanUnloadNow.
extern std::atomic<long> g_cObjects;
extern std::atomic<long> g_cLocks;

// libxml2, libxslt, libexslt and libcurl set up once per process.
void InitLibraries();

// ---------------------------------------------------------------- holders
struct XmlDocFree { void operator()(xmlDocPtr p) const { if (p) xmlFreeDoc(p); } };
struct XmlFree { void operator()(void* p) const { if (p) xmlFree(p); } };
struct XPathCtxtFree { void operator()(xmlXPathContextPtr p) const { if (p) xmlXPathFreeContext(p); } };
struct XPathObjFree { void operator()(xmlXPathObjectPtr p) const { if (p) xmlXPathFreeObject(p); } };
struct XPathCompFree { void operator()(xmlXPathCompExprPtr p) const { if (p) xmlXPathFreeCompExpr(p); } };
struct NodeSetFree { void operator()(xmlNodeSetPtr p) const { if (p) xmlXPathFreeNodeSet(p); } };
struct ParserCtxtFree { void operator()(xmlParserCtxtPtr p) const { if (p) xmlFreeParserCtxt(p); } };
struct StylesheetFree { void operator()(xsltStylesheetPtr p) const { if (p) xsltFreeStylesheet(p); } };
struct TransformCtxtFree { void operator()(xsltTransformContextPtr p) const { if (p) xsltFreeTransformContext(p); } };

using XmlDocHolder = std::unique_ptr<xmlDoc, XmlDocFree>;
using XmlCharHolder = std::unique_ptr<xmlChar, XmlFree>;
using XPathCtxtHolder = std::unique_ptr<xmlXPathContext, XPathCtxtFree>;
using XPathObjHolder = std::unique_ptr<xmlXPathObject, XPathObjFree>;
using XPathCompHolder = std::unique_ptr<xmlXPathCompExpr, XPathCompFree>;
using NodeSetHolder = std::unique_ptr<xmlNodeSet, NodeSetFree>;
using ParserCtxtHolder = std::unique_ptr<xmlParserCtxt, ParserCtxtFree>;
using StylesheetHolder = std::unique_ptr<xsltStylesheet, StylesheetFree>;
using TransformCtxtHolder = std::unique_ptr<xsltTransformContext, TransformCtxtFree>;

// ---------------------------------------------------------------- text
std::string ToUtf8(const OLECHAR* psz, size_t cch);
std::string ToUtf8(BSTR bstr);
std::u16string ToUtf16(std::string_view sz);
inline const char* Sz(const xmlChar* p) { return p ? reinterpret_cast<const char*>(p) : ""; }
inline const xmlChar* Xc(const char* p) { return reinterpret_cast<const xmlChar*>(p); }

// New BSTRs; E_OUTOFMEMORY when the runtime cannot allocate.
HRESULT MakeBstr(std::string_view szUtf8, BSTR* pbstr);
HRESULT MakeBstr(const xmlChar* psz, BSTR* pbstr);
HRESULT MakeBstrVariant(std::string_view szUtf8, VARIANT* pvar);

// Posts error information for the calling thread and returns hr.
HRESULT ReportFailure(HRESULT hr, std::string_view szDescription);

// ---------------------------------------------------------------- exceptions
// No exception may leave a COM method: each body is a function try block
// ending in DOM_CATCH, which turns what it caught into the method's result
// (E_OUTOFMEMORY for a failed allocation, E_FAIL for anything else). The
// bodies hold what they make in holders until they hand it out, so nothing
// is left behind and the out parameters stay as they were set on entry.
inline HRESULT CaughtResult() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}
#define DOM_CATCH \
    catch (...) { return ::xmldom::CaughtResult(); }

// ---------------------------------------------------------------- COM base
// Reference counting and the IDispatch part every DOM interface carries.
template <class Base>
class CDispatchBase : public Base {
public:
    CDispatchBase() { ++g_cObjects; }
    virtual ~CDispatchBase() { --g_cObjects; }
    CDispatchBase(const CDispatchBase&) = delete;
    CDispatchBase& operator=(const CDispatchBase&) = delete;

    STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG c = --m_cRef;
        if (c == 0) delete this;
        return c;
    }
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override try {
        if (!pctinfo) return E_INVALIDARG;
        *pctinfo = 0;
        return S_OK;
    } DOM_CATCH
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override try {
        if (ppTInfo) *ppTInfo = nullptr;
        return E_NOTIMPL;
    } DOM_CATCH
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

private:
    std::atomic<ULONG> m_cRef{1};
};

// A reference holder for the COM objects made here.
template <class T>
class CRef {
public:
    CRef() = default;
    explicit CRef(T* p, bool bAddRef = true) : m_p(p) { if (m_p && bAddRef) m_p->AddRef(); }
    CRef(const CRef& o) : m_p(o.m_p) { if (m_p) m_p->AddRef(); }
    CRef(CRef&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    ~CRef() { if (m_p) m_p->Release(); }
    CRef& operator=(CRef o) noexcept { std::swap(m_p, o.m_p); return *this; }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    T* detach() { T* p = m_p; m_p = nullptr; return p; }
    T** out() { if (m_p) { m_p->Release(); m_p = nullptr; } return &m_p; }

private:
    T* m_p = nullptr;
};

// ---------------------------------------------------------------- trees
class CDocument;

// One libxml2 tree and what was learnt about it while it was parsed.
struct CSchemaSet;
struct CTree {
    XmlDocHolder m_pDoc;
    // Namespace URIs declared or used, in order of first appearance.
    std::vector<std::string> m_aNamespaces;
    // Schemas loaded with the document (may be empty, never null).
    std::shared_ptr<CSchemaSet> m_spSchemas;
    // Element order numbers for XPath, set once before the first selection
    // that libxml2 evaluates (a transformation sets them again itself).
    std::once_flag m_orderOnce;
};
using TreePtr = std::shared_ptr<CTree>;

// What a node object stands for: a libxml2 node, or a namespace
// declaration (xmlns:p="...") of an element, which the DOM shows as an
// attribute.
struct CNodeRef {
    xmlNodePtr m_pNode = nullptr;  // the node, or the declaring element
    xmlNsPtr m_pNsDecl = nullptr;  // set for a namespace declaration
};

// Private identity of the server's own node objects, so a method that is
// handed an IXMLDOMNode can reach the libxml2 node behind it.
// {6A1D43F0-8C2B-4E4B-9F62-3C0D7B1E5A11}
DEFINE_GUID(IID_IDomNodeInternal, 0x6A1D43F0, 0x8C2B, 0x4E4B, 0x9F, 0x62, 0x3C, 0x0D, 0x7B, 0x1E, 0x5A, 0x11);
struct IDomNodeInternal : IUnknown {
    virtual CNodeRef NodeRef() = 0;
    virtual TreePtr Tree() = 0;
    virtual CDocument* OwnerDocument() = 0;
};

// Node objects. ppNode gets a new reference, or null with S_FALSE when
// pNode is null.
HRESULT MakeNode(CDocument* pDoc, const TreePtr& spTree, CNodeRef ref, IXMLDOMNode** ppNode);
inline HRESULT MakeNode(CDocument* pDoc, const TreePtr& spTree, xmlNodePtr pNode, IXMLDOMNode** ppNode) {
    return MakeNode(pDoc, spTree, CNodeRef{pNode, nullptr}, ppNode);
}
// Node lists: the children of a node (live), or a selection.
HRESULT MakeChildList(CDocument* pDoc, const TreePtr& spTree, xmlNodePtr pParent, IXMLDOMNodeList** ppList);
HRESULT MakeSelectionList(CDocument* pDoc, const TreePtr& spTree, NodeSetHolder spSet, IXMLDOMNodeList** ppList);
HRESULT MakeAttributeMap(CDocument* pDoc, const TreePtr& spTree, xmlNodePtr pElement, IXMLDOMNamedNodeMap** ppMap);

// The libxml2 node behind an interface of this server, or false.
bool GetNodeRef(IUnknown* pUnk, CNodeRef* pRef, TreePtr* pspTree, CDocument** ppDoc);

// XPath evaluation with the document's selection namespaces.
HRESULT SelectNodes(CDocument* pDoc, const TreePtr& spTree, xmlNodePtr pContext, BSTR bstrQuery,
                    NodeSetHolder* pspSet);

// The first node in document order of the common selections (//name,
// //prefix:name and the namespace scan (//*|//@*)[namespace-uri()=...]),
// found without building the whole node set. False when the query is not
// one of them and has to go to libxml2; ppFirst is null when none matches.
bool SelectFirstMatch(CDocument* pDoc, const TreePtr& spTree, std::string_view szQuery, xmlNodePtr* ppFirst);

// An element name test of a query: the local name and, for a prefixed
// name, the namespace URI the prefix stands for.
struct CNameTest {
    std::string m_szLocal;
    std::string m_szUri;
    bool m_bNamespace = false;
    bool Matches(xmlNodePtr p) const {
        if (p->type != XML_ELEMENT_NODE || m_szLocal != Sz(p->name)) return false;
        return m_bNamespace ? p->ns && m_szUri == Sz(p->ns->href) : !p->ns;
    }
};
// An absolute path of child steps with plain names (/a/b, /p:a/b), which a
// node list walks as it is read instead of asking libxml2. False for any
// other query.
bool ParseChildPath(CDocument* pDoc, std::string_view szQuery, std::vector<CNameTest>* paSteps);
// A selection list over such a path.
HRESULT MakePathList(CDocument* pDoc, const TreePtr& spTree, std::vector<CNameTest> aSteps, IXMLDOMNodeList** ppList);

// ---------------------------------------------------------------- loading
struct CParseErrorData {
    LONG m_lErrorCode = 0;
    std::string m_szReason;
    std::string m_szUrl;
    std::string m_szSrcText;
    LONG m_lLine = 0;
    LONG m_lLinePos = 0;
    LONG m_lFilePos = 0;
};

// Bounds on fetching one resource over the network, the document and each
// external alike.
struct CFetchLimits {
    long m_lTimeout = 300;             // seconds for the whole transfer
    long m_lStallTimeout = 30;         // seconds below one byte a second
    long long m_cbMaxSize = 256 << 20;  // bytes of the body
};

struct CLoadOptions {
    bool m_bValidateOnParse = true;
    bool m_bResolveExternals = false;
    bool m_bPreserveWhiteSpace = false;
    // Externals may come over the network (a local document's DTD, a
    // schema at an http URL, and everything a document from the network
    // names); off, only local files are resolved.
    bool m_bNetworkExternals = true;
    CFetchLimits m_limits;
};

// What a streaming read does with the tree as the parser builds it. The
// hooks are called for the elements of the document itself (not for those
// of an entity's replacement text, which the parser copies in whole), with
// the element in place in the tree: OnOpen once its attributes are in,
// OnClose once its content is. A hook may change the tree anywhere but on
// the path from the document to the element. To stop the read, a hook sets
// m_hrStop (and m_szStop, the reason) and returns false; a hook may throw.
struct CStreamHooks {
    virtual ~CStreamHooks() = default;
    virtual bool OnOpen(xmlParserCtxtPtr ctxt, xmlNodePtr pElement) = 0;
    virtual bool OnClose(xmlParserCtxtPtr ctxt, xmlNodePtr pElement) = 0;
    HRESULT m_hrStop = S_OK;
    std::string m_szStop;
};

// Parses a document from a path or URL (bFromText false) or from XML text.
// On failure the tree is null and err holds the reason. With hooks the
// document is read once, never again when its file changes while it is
// read (the read then fails), and a document whose DTD or schemas would be
// checked against the whole tree fails at its first element with
// XMLSTREAM_E_NEEDSTREE.
TreePtr LoadTree(const std::string& szSource, bool bFromText, const CLoadOptions& opts, CParseErrorData* pErr,
                 CStreamHooks* pHooks = nullptr);

// Reads a file:// or http(s):// URL, or a path, into memory, a network
// resource within the limits; szError names the problem when it fails.
bool FetchResource(const std::string& szUrl, const CFetchLimits& limits, std::string* pData, std::string* pszError);
// True for http:// and https:// URLs.
bool IsNetworkUrl(std::string_view sz);
// The path named by a file:// URL, or the text itself when it is a path.
bool UrlToPath(const std::string& szUrl, std::string* pszPath);

// ---------------------------------------------------------------- schemas
// Loads the schemas named by the document's location hints, validates the
// document against them and records them in the tree. Returns false with
// the reason in err when a schema does not load or the document is invalid.
struct CSchemaHint {
    std::string m_szNamespace;
    std::string m_szLocation;  // absolute
};
bool LoadSchemas(CTree* pTree, const std::vector<CSchemaHint>& aHints, CParseErrorData* pErr);
HRESULT MakeSchemaCollection(const TreePtr& spTree, IXMLDOMSchemaCollection** ppCollection);

// ---------------------------------------------------------------- transform
// Runs the stylesheet over the source tree; on success pResult holds the
// result tree. With pBatches the rows are handed on while it runs, and
// pResult holds what is left for the last batch.
class CBatches;
HRESULT TransformTree(const TreePtr& spSource, xmlNodePtr pContext, xmlDocPtr pStylesheetDoc, XmlDocHolder* pResult,
                      CBatches* pBatches = nullptr);
// The two halves of TransformTree, for a stylesheet run on many sources:
// the stylesheet compiled from a copy of its document (null with the
// failure posted as error information and in *phr), and one run of it over
// a source whose elements are numbered in document order already.
StylesheetHolder CompileStylesheet(xmlDocPtr pStylesheetDoc, HRESULT* phr);
// pszError, when given, gets the reason of a failure.
HRESULT ApplyStylesheet(xsltStylesheetPtr pStyle, xmlDocPtr pSourceDoc, XmlDocHolder* pResult,
                        std::string* pszError = nullptr, CBatches* pBatches = nullptr);

// ---------------------------------------------------------------- streaming
// The head of a document as IXMLDOMStreamDocument::loadHead describes it.
TreePtr LoadHead(const std::string& szSource, const CLoadOptions& opts, CParseErrorData* pErr);
// IXMLDOMStreamDocument::transformStream over the source szSource.
HRESULT TransformStream(const std::string& szSource, const CLoadOptions& opts, xsltStylesheetPtr pStyle,
                        const std::string& szRowName, const std::string& szRowUri, size_t cbBatch,
                        IXMLDOMStreamSink* pSink, CParseErrorData* pErr);

// ---------------------------------------------------------------- node methods
// What one node method needs: the owning document (for its properties), the
// tree (kept alive) and the node.
struct CNodeCtx {
    CDocument* m_pDoc;
    TreePtr m_spTree;
    CNodeRef m_ref;
};

// The IXMLDOMNode operations, shared by documents and node objects.
namespace ops {
HRESULT get_nodeName(const CNodeCtx& c, BSTR* name);
HRESULT get_nodeValue(const CNodeCtx& c, VARIANT* value);
HRESULT get_nodeType(const CNodeCtx& c, DOMNodeType* type);
HRESULT get_parentNode(const CNodeCtx& c, IXMLDOMNode** parent);
HRESULT get_childNodes(const CNodeCtx& c, IXMLDOMNodeList** childList);
HRESULT get_firstChild(const CNodeCtx& c, IXMLDOMNode** firstChild);
HRESULT get_lastChild(const CNodeCtx& c, IXMLDOMNode** lastChild);
HRESULT get_previousSibling(const CNodeCtx& c, IXMLDOMNode** previousSibling);
HRESULT get_nextSibling(const CNodeCtx& c, IXMLDOMNode** nextSibling);
HRESULT get_attributes(const CNodeCtx& c, IXMLDOMNamedNodeMap** attributeMap);
HRESULT hasChildNodes(const CNodeCtx& c, VARIANT_BOOL* hasChild);
HRESULT get_ownerDocument(const CNodeCtx& c, IXMLDOMDocument** ppDoc);
HRESULT get_nodeTypeString(const CNodeCtx& c, BSTR* nodeType);
HRESULT get_text(const CNodeCtx& c, BSTR* text);
HRESULT get_specified(const CNodeCtx& c, VARIANT_BOOL* isSpecified);
HRESULT get_dataType(const CNodeCtx& c, VARIANT* dataTypeName);
HRESULT get_xml(const CNodeCtx& c, BSTR* xmlString);
HRESULT transformNode(const CNodeCtx& c, IXMLDOMNode* stylesheet, BSTR* xmlString);
HRESULT selectNodes(const CNodeCtx& c, BSTR queryString, IXMLDOMNodeList** resultList);
HRESULT selectSingleNode(const CNodeCtx& c, BSTR queryString, IXMLDOMNode** resultNode);
HRESULT get_namespaceURI(const CNodeCtx& c, BSTR* namespaceURI);
HRESULT get_prefix(const CNodeCtx& c, BSTR* prefixString);
HRESULT get_baseName(const CNodeCtx& c, BSTR* nameString);
HRESULT transformNodeToObject(const CNodeCtx& c, IXMLDOMNode* stylesheet, VARIANT outputObject);
HRESULT transformNodeToBatches(const CNodeCtx& c, IXMLDOMNode* stylesheet, BSTR rowName, LONG cRows,
                               IXMLDOMStreamSink* sink);
}  // namespace ops

// IXMLDOMNode over a node context that the derived class supplies.
template <class Base>
class CNodeImpl : public CDispatchBase<Base>, public IDomNodeInternal {
public:
    STDMETHODIMP_(ULONG) AddRef() override { return CDispatchBase<Base>::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CDispatchBase<Base>::Release(); }

    TreePtr Tree() override = 0;
    CNodeRef NodeRef() override = 0;
    CDocument* OwnerDocument() override = 0;
    CNodeCtx Ctx() { return CNodeCtx{OwnerDocument(), Tree(), NodeRef()}; }

    STDMETHODIMP get_nodeName(BSTR* p) override try { return ops::get_nodeName(Ctx(), p); } DOM_CATCH
    STDMETHODIMP get_nodeValue(VARIANT* p) override try { return ops::get_nodeValue(Ctx(), p); } DOM_CATCH
    STDMETHODIMP put_nodeValue(VARIANT) override { return E_NOTIMPL; }
    STDMETHODIMP get_nodeType(DOMNodeType* p) override try { return ops::get_nodeType(Ctx(), p); } DOM_CATCH
    STDMETHODIMP get_parentNode(IXMLDOMNode** p) override try { return ops::get_parentNode(Ctx(), p); } DOM_CATCH
    STDMETHODIMP get_childNodes(IXMLDOMNodeList** p) override try { return ops::get_childNodes(Ctx(), p); } DOM_CATCH
    STDMETHODIMP get_firstChild(IXMLDOMNode** p) override try { return ops::get_firstChild(Ctx(), p); } DOM_CATCH
    STDMETHODIMP get_lastChild(IXMLDOMNode** p) override try { return ops::get_lastChild(Ctx(), p); } DOM_CATCH
    STDMETHODIMP get_previousSibling(IXMLDOMNode** p) override try {
        return ops::get_previousSibling(Ctx(), p);
    } DOM_CATCH
    STDMETHODIMP get_nextSibling(IXMLDOMNode** p) override try { return ops::get_nextSibling(Ctx(), p); } DOM_CATCH
    STDMETHODIMP get_attributes(IXMLDOMNamedNodeMap** p) override try {
        return ops::get_attributes(Ctx(), p);
    } DOM_CATCH
    STDMETHODIMP insertBefore(IXMLDOMNode*, VARIANT, IXMLDOMNode** p) override try { return NotImpl(p); } DOM_CATCH
    STDMETHODIMP replaceChild(IXMLDOMNode*, IXMLDOMNode*, IXMLDOMNode** p) override try { return NotImpl(p); } DOM_CATCH
    STDMETHODIMP removeChild(IXMLDOMNode*, IXMLDOMNode** p) override try { return NotImpl(p); } DOM_CATCH
    STDMETHODIMP appendChild(IXMLDOMNode*, IXMLDOMNode** p) override try { return NotImpl(p); } DOM_CATCH
    STDMETHODIMP hasChildNodes(VARIANT_BOOL* p) override try { return ops::hasChildNodes(Ctx(), p); } DOM_CATCH
    STDMETHODIMP get_ownerDocument(IXMLDOMDocument** p) override try {
        return ops::get_ownerDocument(Ctx(), p);
    } DOM_CATCH
    STDMETHODIMP cloneNode(VARIANT_BOOL, IXMLDOMNode** p) override try { return NotImpl(p); } DOM_CATCH
    STDMETHODIMP get_nodeTypeString(BSTR* p) override try { return ops::get_nodeTypeString(Ctx(), p); } DOM_CATCH
    STDMETHODIMP get_text(BSTR* p) override try { return ops::get_text(Ctx(), p); } DOM_CATCH
    STDMETHODIMP put_text(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_specified(VARIANT_BOOL* p) override try { return ops::get_specified(Ctx(), p); } DOM_CATCH
    STDMETHODIMP get_definition(IXMLDOMNode** p) override try { return NotImpl(p); } DOM_CATCH
    STDMETHODIMP get_nodeTypedValue(VARIANT* p) override try { return ops::get_nodeValue(Ctx(), p); } DOM_CATCH
    STDMETHODIMP put_nodeTypedValue(VARIANT) override { return E_NOTIMPL; }
    STDMETHODIMP get_dataType(VARIANT* p) override try { return ops::get_dataType(Ctx(), p); } DOM_CATCH
    STDMETHODIMP put_dataType(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_xml(BSTR* p) override try { return ops::get_xml(Ctx(), p); } DOM_CATCH
    STDMETHODIMP transformNode(IXMLDOMNode* s, BSTR* p) override try {
        return ops::transformNode(Ctx(), s, p);
    } DOM_CATCH
    STDMETHODIMP selectNodes(BSTR q, IXMLDOMNodeList** p) override try {
        return ops::selectNodes(Ctx(), q, p);
    } DOM_CATCH
    STDMETHODIMP selectSingleNode(BSTR q, IXMLDOMNode** p) override try {
        return ops::selectSingleNode(Ctx(), q, p);
    } DOM_CATCH
    STDMETHODIMP get_parsed(VARIANT_BOOL* p) override try {
        if (!p) return E_INVALIDARG;
        *p = VARIANT_TRUE;
        return S_OK;
    } DOM_CATCH
    STDMETHODIMP get_namespaceURI(BSTR* p) override try { return ops::get_namespaceURI(Ctx(), p); } DOM_CATCH
    STDMETHODIMP get_prefix(BSTR* p) override try { return ops::get_prefix(Ctx(), p); } DOM_CATCH
    STDMETHODIMP get_baseName(BSTR* p) override try { return ops::get_baseName(Ctx(), p); } DOM_CATCH
    STDMETHODIMP transformNodeToObject(IXMLDOMNode* s, VARIANT o) override try {
        return ops::transformNodeToObject(Ctx(), s, o);
    } DOM_CATCH

protected:
    template <class T>
    static HRESULT NotImpl(T** p) {
        if (p) *p = nullptr;
        return E_NOTIMPL;
    }
};

// ---------------------------------------------------------------- document
class CDocument final : public CNodeImpl<IXMLDOMDocument2>, public IXMLDOMTransformBatches, public IXMLDOMStreamDocument {
public:
    explicit CDocument(const CLSID& clsid);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CNodeImpl<IXMLDOMDocument2>::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CNodeImpl<IXMLDOMDocument2>::Release(); }

    // IXMLDOMTransformBatches
    STDMETHODIMP transformNodeToBatches(IXMLDOMNode* stylesheet, BSTR rowName, LONG cRows,
                                        IXMLDOMStreamSink* sink) override try {
        return ops::transformNodeToBatches(Ctx(), stylesheet, rowName, cRows, sink);
    } DOM_CATCH

    // IXMLDOMStreamDocument
    STDMETHODIMP loadHead(VARIANT xmlSource, VARIANT_BOOL* isSuccessful) override;
    STDMETHODIMP transformStream(IXMLDOMNode* stylesheet, BSTR rowName, BSTR rowNamespace, LONG cbBatch,
                                 IXMLDOMStreamSink* sink) override;

    // IDomNodeInternal
    CNodeRef NodeRef() override;
    TreePtr Tree() override { return m_spTree; }
    CDocument* OwnerDocument() override { return this; }

    // IXMLDOMDocument
    STDMETHODIMP get_doctype(IXMLDOMDocumentType** documentType) override;
    STDMETHODIMP get_implementation(IXMLDOMImplementation** impl) override;
    STDMETHODIMP get_documentElement(IXMLDOMElement** DOMElement) override;
    STDMETHODIMP putref_documentElement(IXMLDOMElement* DOMElement) override;
    STDMETHODIMP createElement(BSTR tagName, IXMLDOMElement** element) override;
    STDMETHODIMP createDocumentFragment(IXMLDOMDocumentFragment** docFrag) override;
    STDMETHODIMP createTextNode(BSTR data, IXMLDOMText** text) override;
    STDMETHODIMP createComment(BSTR data, IXMLDOMComment** comment) override;
    STDMETHODIMP createCDATASection(BSTR data, IXMLDOMCDATASection** cdata) override;
    STDMETHODIMP createProcessingInstruction(BSTR target, BSTR data, IXMLDOMProcessingInstruction** pi) override;
    STDMETHODIMP createAttribute(BSTR name, IXMLDOMAttribute** attribute) override;
    STDMETHODIMP createEntityReference(BSTR name, IXMLDOMEntityReference** entityRef) override;
    STDMETHODIMP getElementsByTagName(BSTR tagName, IXMLDOMNodeList** resultList) override;
    STDMETHODIMP createNode(VARIANT Type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) override;
    STDMETHODIMP nodeFromID(BSTR idString, IXMLDOMNode** node) override;
    STDMETHODIMP load(VARIANT xmlSource, VARIANT_BOOL* isSuccessful) override;
    STDMETHODIMP get_readyState(LONG* value) override;
    STDMETHODIMP get_parseError(IXMLDOMParseError** errorObj) override;
    STDMETHODIMP get_url(BSTR* urlString) override;
    STDMETHODIMP get_async(VARIANT_BOOL* isAsync) override;
    STDMETHODIMP put_async(VARIANT_BOOL isAsync) override;
    STDMETHODIMP abort() override;
    STDMETHODIMP loadXML(BSTR bstrXML, VARIANT_BOOL* isSuccessful) override;
    STDMETHODIMP save(VARIANT destination) override;
    STDMETHODIMP get_validateOnParse(VARIANT_BOOL* isValidating) override;
    STDMETHODIMP put_validateOnParse(VARIANT_BOOL isValidating) override;
    STDMETHODIMP get_resolveExternals(VARIANT_BOOL* isResolving) override;
    STDMETHODIMP put_resolveExternals(VARIANT_BOOL isResolving) override;
    STDMETHODIMP get_preserveWhiteSpace(VARIANT_BOOL* isPreserving) override;
    STDMETHODIMP put_preserveWhiteSpace(VARIANT_BOOL isPreserving) override;
    STDMETHODIMP put_onreadystatechange(VARIANT readystatechangeSink) override;
    STDMETHODIMP put_ondataavailable(VARIANT ondataavailableSink) override;
    STDMETHODIMP put_ontransformnode(VARIANT ontransformnodeSink) override;

    // IXMLDOMDocument2
    STDMETHODIMP get_namespaces(IXMLDOMSchemaCollection** namespaceCollection) override;
    STDMETHODIMP get_schemas(VARIANT* otherCollection) override;
    STDMETHODIMP putref_schemas(VARIANT otherCollection) override;
    STDMETHODIMP validate(IXMLDOMParseError** errorObj) override;
    STDMETHODIMP setProperty(BSTR name, VARIANT value) override;
    STDMETHODIMP getProperty(BSTR name, VARIANT* value) override;

    // For node objects and the transformation.
    bool PreserveWhiteSpace() const { return m_opts.m_bPreserveWhiteSpace; }
    const std::vector<std::pair<std::string, std::string>>& SelectionNamespaces() const { return m_aSelectionNs; }
    // Makes pResult this document's tree (a transformation's output).
    void AdoptTree(XmlDocHolder pResult);

private:
    HRESULT Load(const std::string& szSource, bool bFromText, VARIANT_BOOL* isSuccessful);

    CLSID m_clsid;
    TreePtr m_spTree;
    std::string m_szStreamSource;  // the source of the head loaded last, read again by transformStream
    CParseErrorData m_err;
    bool m_bAsync = true;
    CLoadOptions m_opts;
    bool m_bNewParser = false;
    std::string m_szSelectionLanguage = "XPath";
    std::string m_szSelectionNamespaces;
    std::vector<std::pair<std::string, std::string>> m_aSelectionNs;
};

// A new tree holding an empty document.
TreePtr MakeEmptyTree();

}  // namespace xmldom
