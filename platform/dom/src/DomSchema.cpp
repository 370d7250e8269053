// DomSchema.cpp - the schemas loaded with a document, and their declarations.
//
// libxml2 validates the document against the schemas its location hints
// name. The schema documents themselves are kept with the tree, and the
// declaration of a node is looked up in them: global element and attribute
// declarations, and the local ones inside the declared type of the parent
// element (through sequences, choices, groups, attribute groups and type
// extension). Only lookup is done here; all checking is libxml2's.
#include "DomCommon.h"
#include "DomHooks.h"

#include <libxml/uri.h>
#include <libxml/xmlschemas.h>

#include <cstring>
#include <unordered_set>

namespace xmldom {

// Every test for a schema element compares against this namespace, and so does the check for
// built-in types, so the prefix a schema picks, xs or xsd or none, does not matter.
constexpr const char* kXsdNamespace = "http://www.w3.org/2001/XMLSchema";

// One parsed schema document. The target namespace is kept beside the tree because it may not be
// written in it: an included document without one takes that of the document including it.
struct CSchemaDoc {
    std::string m_szUrl;
    std::string m_szTargetNamespace;
    XmlDocHolder m_pDoc;
};

// Nodes handed out by lookups are bare pointers into these trees, so whoever keeps such a node
// must also keep the set alive, as the schema items do with a shared pointer.
struct CSchemaSet {
    std::vector<std::unique_ptr<CSchemaDoc>> m_aDocs;
};

namespace {

bool IsXs(xmlNodePtr n, const char* local) {
    return n && n->type == XML_ELEMENT_NODE && n->ns && !strcmp(Sz(n->ns->href), kXsdNamespace) &&
           !strcmp(Sz(n->name), local);
}

// The value is copied into the returned string before the holder frees libxml2's buffer. Callers
// that must tell an absent attribute from an empty one ask HasAttr first.
std::string Attr(xmlNodePtr n, const char* name) {
    XmlCharHolder v(xmlGetNoNsProp(n, Xc(name)));
    return Sz(v.get());
}

// Passing a null namespace matches unqualified attributes only, which is how XSD writes its own; a
// foreign attribute such as x:ref does not count as ref.
bool HasAttr(xmlNodePtr n, const char* name) { return xmlHasNsProp(n, Xc(name), nullptr) != nullptr; }

struct CQName {
    std::string m_szNs;
    std::string m_szLocal;
};

// Splits at the first colon and looks the prefix up from the node that carries the name, so
// bindings made on inner elements count. For "po:Addr" the prefix is po and the local part Addr.
// Without a colon the default namespace in scope applies. An unbound prefix leaves the namespace
// empty.
CQName ResolveQName(xmlNodePtr pContext, const std::string& sz) {
    CQName q;
    size_t colon = sz.find(':');
    std::string prefix = colon == std::string::npos ? std::string() : sz.substr(0, colon);
    q.m_szLocal = colon == std::string::npos ? sz : sz.substr(colon + 1);
    xmlNsPtr ns = xmlSearchNs(pContext->doc, pContext, prefix.empty() ? nullptr : Xc(prefix.c_str()));
    if (ns) q.m_szNs = Sz(ns->href);
    return q;
}

// A type: a type definition in a schema document, or a built-in type by name.
struct CTypeRef {
    xmlNodePtr m_pNode = nullptr;
    std::string m_szName;  // built-in or not loaded; empty with m_pNode for anonymous types
    // False only when there was no declaration to take a type from; get_type turns that into
    // S_FALSE.
    bool m_bKnown = false;
};

class CLookup {
public:
    explicit CLookup(const CSchemaSet& set) : m_set(set) {}

    // Finds the owner by comparing document pointers, so it gives null for a node that is not from
    // this set.
    const CSchemaDoc* DocOf(xmlNodePtr n) const {
        for (auto& d : m_set.m_aDocs)
            if (d->m_pDoc.get() == n->doc) return d.get();
        return nullptr;
    }

    // Returns the first match in load order. Several documents can share one namespace through
    // includes, so a miss in one goes on to the next. Children of a redefine are searched too, and
    // since a document is stored before those it names, a redefining definition is met before the
    // one it replaces.
    xmlNodePtr FindGlobal(const char* kind, const std::string& ns, const std::string& local) const {
        for (auto& d : m_set.m_aDocs) {
            if (d->m_szTargetNamespace != ns) continue;
            xmlNodePtr root = xmlDocGetRootElement(d->m_pDoc.get());
            for (xmlNodePtr c = root ? root->children : nullptr; c; c = c->next) {
                if (IsXs(c, kind) && Attr(c, "name") == local) return c;
                if (IsXs(c, "redefine"))
                    for (xmlNodePtr r = c->children; r; r = r->next)
                        if (IsXs(r, kind) && Attr(r, "name") == local) return r;
            }
        }
        return nullptr;
    }

    // A declaration given by reference stands for the global one.
    xmlNodePtr Resolve(xmlNodePtr decl, const char* kind) const {
        // The result is null when the referenced global is not among the loaded documents.
        if (decl && HasAttr(decl, "ref")) {
            CQName q = ResolveQName(decl, Attr(decl, "ref"));
            return FindGlobal(kind, q.m_szNs, q.m_szLocal);
        }
        return decl;
    }

    // Tries the type attribute, then an anonymous type nested in the declaration, then the XSD
    // default. For type="xs:int" the result has the name int and no node; for a user type it has
    // the node as well, if it is found. Callers must expect a null node even when the type is
    // known.
    CTypeRef TypeOf(xmlNodePtr decl, bool bElement) const {
        CTypeRef t;
        if (!decl) return t;
        t.m_bKnown = true;
        if (HasAttr(decl, "type")) {
            CQName q = ResolveQName(decl, Attr(decl, "type"));
            t.m_szName = q.m_szLocal;
            if (q.m_szNs != kXsdNamespace) {
                // Complex and simple types share one set of names in XSD, so at most one of the
                // two searches should match and their order does not change the result.
                t.m_pNode = FindGlobal("complexType", q.m_szNs, q.m_szLocal);
                if (!t.m_pNode) t.m_pNode = FindGlobal("simpleType", q.m_szNs, q.m_szLocal);
            }
            return t;
        }
        for (xmlNodePtr c = decl->children; c; c = c->next)
            if (IsXs(c, "complexType") || IsXs(c, "simpleType")) {
                t.m_pNode = c;
                return t;
            }
        // XSD gives a declaration without any type the most general one: anyType for elements,
        // anySimpleType for attributes.
        t.m_szName = bElement ? "anyType" : "anySimpleType";
        return t;
    }

    // Gives the namespace an instance node must have to match the declaration. Global ones are in
    // the target namespace. Local ones follow their own form attribute, or else the default on the
    // schema root; if neither says qualified they have no namespace. So with target urn:po and no
    // elementFormDefault, a local item matches an unprefixed, unbound item and not one in urn:po.
    std::string LocalNamespace(xmlNodePtr decl, bool bElement) const {
        const CSchemaDoc* d = DocOf(decl);
        if (!d) return std::string();
        bool bGlobal = decl->parent && IsXs(decl->parent, "schema");
        if (bGlobal) return d->m_szTargetNamespace;
        std::string form = Attr(decl, "form");
        if (form.empty()) {
            xmlNodePtr root = xmlDocGetRootElement(d->m_pDoc.get());
            form = Attr(root, bElement ? "elementFormDefault" : "attributeFormDefault");
        }
        return form == "qualified" ? d->m_szTargetNamespace : std::string();
    }

    // The declaration of (ns, local) inside a complex type's content or
    // attributes, or null.
    xmlNodePtr FindLocal(xmlNodePtr type, bool bElement, const std::string& ns, const std::string& local) const {
        // Simple types, built-in types and types not found end here, so callers can pass the node
        // from TypeOf unchecked.
        if (!type || !IsXs(type, "complexType")) return nullptr;
        std::vector<xmlNodePtr> stack;
        std::unordered_set<xmlNodePtr> seen;
        // Opens a node at most once, which ends the walk for groups or base types that lead back
        // to themselves. Children go on the stack last to first, so they are popped in document
        // order. A null node, from a failed FindGlobal, is ignored.
        auto pushChildren = [&](xmlNodePtr n) {
            if (!n || !seen.insert(n).second) return;
            for (xmlNodePtr c = n->last; c; c = c->prev) stack.push_back(c);
        };
        pushChildren(type);
        const char* kind = bElement ? "element" : "attribute";
        size_t steps = 0;
        // The step limit bounds the whole walk, counting every node popped, text and comments
        // included; when it is reached the result is null, as for a name that is not declared.
        while (!stack.empty() && ++steps < 100000) {
            xmlNodePtr n = stack.back();
            stack.pop_back();
            if (n->type != XML_ELEMENT_NODE) continue;
            // A declaration of the wanted kind is compared but never opened, so children of nested
            // elements are not mistaken for children of this type. When attributes are sought, an
            // element matches no branch below and is skipped, along with the attributes of its own
            // type.
            if (IsXs(n, kind)) {
                if (HasAttr(n, "ref")) {
                    // A reference is compared by the name it points to, since it has no name of
                    // its own and the global it stands for is in its target namespace whatever the
                    // form defaults say.
                    CQName q = ResolveQName(n, Attr(n, "ref"));
                    if (q.m_szNs == ns && q.m_szLocal == local) return Resolve(n, kind);
                } else if (Attr(n, "name") == local && LocalNamespace(n, bElement) == ns) {
                    return n;
                }
            } else if (IsXs(n, "sequence") || IsXs(n, "choice") || IsXs(n, "all") || IsXs(n, "complexContent") ||
                       IsXs(n, "simpleContent")) {
                pushChildren(n);
            } else if (IsXs(n, "group") || IsXs(n, "attributeGroup")) {
                if (HasAttr(n, "ref")) {
                    CQName q = ResolveQName(n, Attr(n, "ref"));
                    // A group reference is replaced by the children of the global group it names,
                    // which then go through the same branches as if they were written here.
                    pushChildren(FindGlobal(IsXs(n, "group") ? "group" : "attributeGroup", q.m_szNs, q.m_szLocal));
                } else {
                    pushChildren(n);
                }
            } else if (IsXs(n, "extension") || IsXs(n, "restriction")) {
                // The base's children are pushed after these and so end up on top of the stack.
                // For an extension this means inherited content is searched before what the
                // extension adds, the same order as in the content model.
                pushChildren(n);
                // An extension adds to its base; a restriction restates the
                // content but inherits the attributes.
                if (HasAttr(n, "base") && (IsXs(n, "extension") || !bElement)) {
                    CQName q = ResolveQName(n, Attr(n, "base"));
                    // Only complex types are sought: a simple or built-in base holds no elements
                    // or attributes, and the null that comes back is ignored by pushChildren.
                    pushChildren(FindGlobal("complexType", q.m_szNs, q.m_szLocal));
                }
            }
        }
        return nullptr;
    }

    // Also used for attributes passed as xmlNodePtr. That works because xmlAttr and xmlNode have
    // the same layout up to and including ns; fields after it, such as content, must not be read
    // this way.
    static std::string NsOf(xmlNodePtr n) { return n->ns ? Sz(n->ns->href) : ""; }

    // The declaration of an element of the document.
    xmlNodePtr ElementDecl(xmlNodePtr e) const {
        std::vector<xmlNodePtr> chain;
        // With more than 256 levels the outermost ancestors are left out, and the walk down starts
        // with a global lookup at the highest one kept.
        for (xmlNodePtr p = e; p && p->type == XML_ELEMENT_NODE && chain.size() < 256; p = p->parent)
            chain.push_back(p);
        xmlNodePtr decl = nullptr;
        for (size_t i = chain.size(); i-- > 0;) {
            xmlNodePtr n = chain[i];
            xmlNodePtr local = nullptr;
            if (decl) {
                CTypeRef t = TypeOf(decl, true);
                local = FindLocal(t.m_pNode, true, NsOf(n), Sz(n->name));
            }
            // The global lookup serves the outermost element, children of an element without a
            // declaration, and children their parent's type does not name, such as those let in by
            // a wildcard. An undeclared ancestor therefore does not stop the search below it.
            decl = local ? local : FindGlobal("element", NsOf(n), Sz(n->name));
        }
        return decl;
    }

    // The declared type of the owning element comes first. The fallback to global attributes is
    // for qualified names only; an attribute without a namespace belongs to its element's type and
    // gets null if that type does not list it.
    xmlNodePtr AttributeDecl(xmlNodePtr a) const {
        std::string ns = NsOf(a);
        if (a->parent && a->parent->type == XML_ELEMENT_NODE) {
            if (xmlNodePtr eDecl = ElementDecl(a->parent)) {
                CTypeRef t = TypeOf(eDecl, true);
                if (xmlNodePtr local = FindLocal(t.m_pNode, false, ns, Sz(a->name))) return local;
            }
        }
        return ns.empty() ? nullptr : FindGlobal("attribute", ns, Sz(a->name));
    }

private:
    const CSchemaSet& m_set;
};

// ---------------------------------------------------------------- schema items
template <class Base>
class CSchemaItemImpl : public CDispatchBase<Base> {
public:
    STDMETHODIMP get_schema(ISchema** schema) override try {
        if (schema) *schema = nullptr;
        return E_NOTIMPL;
    } DOM_CATCH
    STDMETHODIMP get_id(BSTR* id) override try {
        if (!id) return E_INVALIDARG;
        *id = nullptr;
        // A built-in type has no schema node and so no id; the caller then gets S_FALSE and a null
        // string.
        return m_pNode ? MakeBstr(Attr(m_pNode, "id"), id) : S_FALSE;
    } DOM_CATCH
    STDMETHODIMP get_unhandledAttributes(IVBSAXAttributes** attributes) override try {
        if (attributes) *attributes = nullptr;
        return E_NOTIMPL;
    } DOM_CATCH
    STDMETHODIMP writeAnnotation(IUnknown*, VARIANT_BOOL* isWritten) override try {
        if (isWritten) *isWritten = VARIANT_FALSE;
        return E_NOTIMPL;
    } DOM_CATCH

protected:
    // Owns the documents m_pNode points into, so an item stays usable after the tree has taken
    // another schema set or is gone.
    std::shared_ptr<CSchemaSet> m_spSet;
    xmlNodePtr m_pNode = nullptr;
};

class CSchemaTypeItem final : public CSchemaItemImpl<ISchemaType> {
public:
    CSchemaTypeItem(std::shared_ptr<CSchemaSet> spSet, CTypeRef t) : m_type(std::move(t)) {
        m_spSet = std::move(spSet);
        // Must be read from m_type, not from the parameter, which has been moved from by now. It
        // is null for built-in types, and the getters below branch on that.
        m_pNode = m_type.m_pNode;
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override try {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDispatch && riid != IID_ISchemaItem && riid != IID_ISchemaType)
            return E_NOINTERFACE;
        *ppv = static_cast<ISchemaType*>(this);
        AddRef();
        return S_OK;
    } DOM_CATCH
    STDMETHODIMP get_name(BSTR* name) override try {
        if (!name) return E_INVALIDARG;
        // An anonymous type has a node without a name attribute, so its name is empty.
        return MakeBstr(m_pNode ? Attr(m_pNode, "name") : m_type.m_szName, name);
    } DOM_CATCH
    STDMETHODIMP get_namespaceURI(BSTR* namespaceURI) override try {
        if (!namespaceURI) return E_INVALIDARG;
        if (!m_pNode) return MakeBstr(kXsdNamespace, namespaceURI);
        CLookup lookup(*m_spSet);
        const CSchemaDoc* d = lookup.DocOf(m_pNode);
        return MakeBstr(d ? d->m_szTargetNamespace : std::string(), namespaceURI);
    } DOM_CATCH
    STDMETHODIMP get_itemType(SOMITEMTYPE* itemType) override try {
        if (!itemType) return E_INVALIDARG;
        // With a node, the definition itself tells complex from simple. Without one only the name
        // is left to go by: anyType is reported as its own kind and anything else, such as string,
        // as a data type.
        if (m_pNode)
            *itemType = IsXs(m_pNode, "complexType") ? SOMITEM_COMPLEXTYPE : SOMITEM_SIMPLETYPE;
        else
            *itemType = m_type.m_szName == "anyType" ? SOMITEM_ANYTYPE : SOMITEM_DATATYPE;
        return S_OK;
    } DOM_CATCH
    STDMETHODIMP get_baseTypes(ISchemaItemCollection** p) override try { return NotImpl(p); } DOM_CATCH
    STDMETHODIMP get_final(SCHEMADERIVATIONMETHOD*) override { return E_NOTIMPL; }
    STDMETHODIMP get_variety(SCHEMATYPEVARIETY*) override { return E_NOTIMPL; }
    STDMETHODIMP get_derivedBy(SCHEMADERIVATIONMETHOD*) override { return E_NOTIMPL; }
    STDMETHODIMP isValid(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP get_minExclusive(BSTR* p) override try { return NotImpl(p); } DOM_CATCH
    STDMETHODIMP get_minInclusive(BSTR* p) override try { return NotImpl(p); } DOM_CATCH
    STDMETHODIMP get_maxExclusive(BSTR* p) override try { return NotImpl(p); } DOM_CATCH
    STDMETHODIMP get_maxInclusive(BSTR* p) override try { return NotImpl(p); } DOM_CATCH
    STDMETHODIMP get_totalDigits(VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP get_fractionDigits(VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP get_length(VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP get_minLength(VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP get_maxLength(VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP get_enumeration(ISchemaStringCollection** p) override try { return NotImpl(p); } DOM_CATCH
    STDMETHODIMP get_whitespace(SCHEMAWHITESPACE*) override { return E_NOTIMPL; }
    STDMETHODIMP get_patterns(ISchemaStringCollection** p) override try { return NotImpl(p); } DOM_CATCH

private:
    template <class T>
    static HRESULT NotImpl(T** p) {
        // Clears the interface or string pointer even though the call fails, so a caller that
        // releases its out parameter regardless does not act on a leftover value.
        if (p) *p = nullptr;
        return E_NOTIMPL;
    }
    CTypeRef m_type;
};

// Both interfaces derive from ISchemaItem, so an object has two separate ISchemaItem and IUnknown
// parts. A direct cast to either is ambiguous and must go through ISchemaElement or
// ISchemaAttribute. In return, one override of a shared method such as get_type serves both.
struct CElementAndAttributeDecl : ISchemaElement, ISchemaAttribute {};

// One class for both kinds of declaration; m_bElement decides which of the two interfaces a caller
// can reach.
class CSchemaDecl final : public CSchemaItemImpl<CElementAndAttributeDecl> {
public:
    // Expects a non-null declaration with any ref already resolved to its global, as ElementDecl
    // and AttributeDecl return it. That is why the name can be read straight from the node and
    // get_isReference answers false.
    CSchemaDecl(std::shared_ptr<CSchemaSet> spSet, xmlNodePtr pDecl, bool bElement) : m_bElement(bElement) {
        m_spSet = std::move(spSet);
        m_pNode = pDecl;
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override try {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // The shared interfaces are always taken from the same half of the object, so asking for
        // IUnknown twice gives the same pointer, as COM identity requires. The casts to void* give
        // both arms of the conditional one type.
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_ISchemaItem)
            *ppv = m_bElement ? static_cast<void*>(static_cast<ISchemaElement*>(this))
                              : static_cast<void*>(static_cast<ISchemaAttribute*>(this));
        else if (m_bElement && (riid == IID_ISchemaElement || riid == IID_ISchemaParticle))
            *ppv = static_cast<ISchemaElement*>(this);
        else if (!m_bElement && riid == IID_ISchemaAttribute)
            *ppv = static_cast<ISchemaAttribute*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    } DOM_CATCH
    STDMETHODIMP get_name(BSTR* name) override try {
        if (!name) return E_INVALIDARG;
        return MakeBstr(Attr(m_pNode, "name"), name);
    } DOM_CATCH
    STDMETHODIMP get_namespaceURI(BSTR* namespaceURI) override try {
        if (!namespaceURI) return E_INVALIDARG;
        return MakeBstr(CLookup(*m_spSet).LocalNamespace(m_pNode, m_bElement), namespaceURI);
    } DOM_CATCH
    STDMETHODIMP get_itemType(SOMITEMTYPE* itemType) override try {
        if (!itemType) return E_INVALIDARG;
        *itemType = m_bElement ? SOMITEM_ELEMENT : SOMITEM_ATTRIBUTE;
        return S_OK;
    } DOM_CATCH
    // ISchemaParticle
    STDMETHODIMP get_minOccurs(VARIANT* p) override try { return Occurs(p, "minOccurs"); } DOM_CATCH
    STDMETHODIMP get_maxOccurs(VARIANT* p) override try { return Occurs(p, "maxOccurs"); } DOM_CATCH
    // Shared by ISchemaElement and ISchemaAttribute
    STDMETHODIMP get_type(ISchemaType** type) override try {
        if (!type) return E_INVALIDARG;
        *type = nullptr;
        // The new item receives its own share of the schema set, so a type can outlive the
        // declaration it was obtained from.
        CTypeRef t = CLookup(*m_spSet).TypeOf(m_pNode, m_bElement);
        if (!t.m_bKnown) return S_FALSE;
        *type = new (std::nothrow) CSchemaTypeItem(m_spSet, std::move(t));
        return *type ? S_OK : E_OUTOFMEMORY;
    } DOM_CATCH
    STDMETHODIMP get_scope(ISchemaComplexType** p) override try {
        if (p) *p = nullptr;
        return E_NOTIMPL;
    } DOM_CATCH
    STDMETHODIMP get_defaultValue(BSTR* p) override try { return Text(p, "default"); } DOM_CATCH
    STDMETHODIMP get_fixedValue(BSTR* p) override try { return Text(p, "fixed"); } DOM_CATCH
    STDMETHODIMP get_isReference(VARIANT_BOOL* p) override try { return Bool(p, false); } DOM_CATCH
    // ISchemaElement
    STDMETHODIMP get_isNillable(VARIANT_BOOL* p) override try {
        return Bool(p, Attr(m_pNode, "nillable") == "true");
    } DOM_CATCH
    STDMETHODIMP get_identityConstraints(ISchemaItemCollection** p) override try {
        if (p) *p = nullptr;
        return E_NOTIMPL;
    } DOM_CATCH
    STDMETHODIMP get_substitutionGroup(ISchemaElement** p) override try {
        if (p) *p = nullptr;
        return E_NOTIMPL;
    } DOM_CATCH
    STDMETHODIMP get_substitutionGroupExclusions(SCHEMADERIVATIONMETHOD*) override { return E_NOTIMPL; }
    STDMETHODIMP get_disallowedSubstitutions(SCHEMADERIVATIONMETHOD*) override { return E_NOTIMPL; }
    STDMETHODIMP get_isAbstract(VARIANT_BOOL* p) override try {
        return Bool(p, Attr(m_pNode, "abstract") == "true");
    } DOM_CATCH
    // ISchemaAttribute
    STDMETHODIMP get_use(SCHEMAUSE* use) override try {
        if (!use) return E_INVALIDARG;
        std::string u = Attr(m_pNode, "use");
        *use = u == "required" ? SCHEMAUSE_REQUIRED : u == "prohibited" ? SCHEMAUSE_PROHIBITED : SCHEMAUSE_OPTIONAL;
        return S_OK;
    } DOM_CATCH

private:
    // Tells a missing value from an empty one: without the attribute the result is S_FALSE and
    // null, while default="" gives S_OK and an empty string.
    HRESULT Text(BSTR* p, const char* name) {
        if (!p) return E_INVALIDARG;
        *p = nullptr;
        if (!HasAttr(m_pNode, name)) return S_FALSE;
        return MakeBstr(Attr(m_pNode, name), p);
    }
    static HRESULT Bool(VARIANT_BOOL* p, bool b) {
        if (!p) return E_INVALIDARG;
        *p = b ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT Occurs(VARIANT* p, const char* name) {
        if (!p) return E_INVALIDARG;
        // Resets the variant without freeing what it held, so the caller must pass one that owns
        // nothing.
        VariantInit(p);
        std::string v = Attr(m_pNode, name);
        p->vt = VT_I4;
        // XSD's default is 1 when the attribute is absent, and unbounded is reported as -1. So
        // minOccurs="0" gives 0, no maxOccurs gives 1 and maxOccurs="unbounded" gives -1.
        p->lVal = v.empty() ? 1 : v == "unbounded" ? -1 : std::atoi(v.c_str());
        return S_OK;
    }
    bool m_bElement;
};

// ---------------------------------------------------------------- collection
class CSchemaCollection final : public CDispatchBase<IXMLDOMSchemaCollection2> {
public:
    explicit CSchemaCollection(TreePtr spTree) : m_spTree(std::move(spTree)) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override try {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDispatch && riid != IID_IXMLDOMSchemaCollection &&
            riid != IID_IXMLDOMSchemaCollection2)
            return E_NOINTERFACE;
        *ppv = static_cast<IXMLDOMSchemaCollection2*>(this);
        AddRef();
        return S_OK;
    } DOM_CATCH
    STDMETHODIMP add(BSTR, VARIANT) override { return E_NOTIMPL; }
    STDMETHODIMP get(BSTR, IXMLDOMNode** schemaNode) override try {
        if (schemaNode) *schemaNode = nullptr;
        return E_NOTIMPL;
    } DOM_CATCH
    STDMETHODIMP remove(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_length(LONG* length) override try {
        if (!length) return E_INVALIDARG;
        *length = static_cast<LONG>(m_spTree->m_aNamespaces.size());
        return S_OK;
    } DOM_CATCH
    STDMETHODIMP get_namespaceURI(LONG index, BSTR* uri) override try {
        if (!uri) return E_INVALIDARG;
        *uri = nullptr;
        // The sign is tested before the cast, since a negative index would otherwise become a huge
        // unsigned one. With two namespaces, 0 and 1 are valid while -1 and 2 give E_INVALIDARG.
        if (index < 0 || static_cast<size_t>(index) >= m_spTree->m_aNamespaces.size()) return E_INVALIDARG;
        return MakeBstr(m_spTree->m_aNamespaces[static_cast<size_t>(index)], uri);
    } DOM_CATCH
    STDMETHODIMP addCollection(IXMLDOMSchemaCollection*) override { return E_NOTIMPL; }
    STDMETHODIMP get__newEnum(IUnknown** ppUnk) override try {
        if (ppUnk) *ppUnk = nullptr;
        return E_NOTIMPL;
    } DOM_CATCH
    STDMETHODIMP validate() override { return S_OK; }
    STDMETHODIMP put_validateOnLoad(VARIANT_BOOL v) override try {
        m_bValidateOnLoad = v != VARIANT_FALSE;
        return S_OK;
    } DOM_CATCH
    STDMETHODIMP get_validateOnLoad(VARIANT_BOOL* v) override try {
        if (!v) return E_INVALIDARG;
        *v = m_bValidateOnLoad ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    } DOM_CATCH
    STDMETHODIMP getSchema(BSTR, ISchema** schema) override try {
        if (schema) *schema = nullptr;
        return E_NOTIMPL;
    } DOM_CATCH
    STDMETHODIMP getDeclaration(IXMLDOMNode* node, ISchemaItem** item) override try {
        if (!item) return E_INVALIDARG;
        *item = nullptr;
        CNodeRef ref;
        TreePtr spNodeTree;
        if (!GetNodeRef(node, &ref, &spNodeTree, nullptr) || !ref.m_pNode) return E_INVALIDARG;
        // A namespace declaration is not an attribute to XSD, so there is nothing to look up.
        if (ref.m_pNsDecl) return S_FALSE;
        // The node's own tree goes first, because the node may come from another document than
        // this collection's. The local shared pointer also keeps the set alive during the lookup.
        std::shared_ptr<CSchemaSet> spSet = spNodeTree ? spNodeTree->m_spSchemas : m_spTree->m_spSchemas;
        // The set is empty when the document had no schema hints or its schemas failed to load.
        if (!spSet || spSet->m_aDocs.empty()) return S_FALSE;
        CLookup lookup(*spSet);
        bool bElement = ref.m_pNode->type == XML_ELEMENT_NODE;
        if (!bElement && ref.m_pNode->type != XML_ATTRIBUTE_NODE) return S_FALSE;
        xmlNodePtr pDecl = bElement ? lookup.ElementDecl(ref.m_pNode) : lookup.AttributeDecl(ref.m_pNode);
        if (!pDecl) return S_FALSE;
        auto* p = new (std::nothrow) CSchemaDecl(spSet, pDecl, bElement);
        if (!p) return E_OUTOFMEMORY;
        *item = bElement ? static_cast<ISchemaItem*>(static_cast<ISchemaElement*>(p))
                         : static_cast<ISchemaItem*>(static_cast<ISchemaAttribute*>(p));
        return S_OK;
    } DOM_CATCH

private:
    TreePtr m_spTree;
    bool m_bValidateOnLoad = true;
};

// ---------------------------------------------------------------- loading
void NoteSchemaError(void* pv, xmlErrorPtr pErr) {
    auto* psz = static_cast<std::string*>(pv);
    if (psz->empty() && pErr && pErr->level >= XML_ERR_ERROR) *psz = DescribeError(pErr);
}

// Reads one schema document and, after it, those it includes and imports,
// under the load's policy: a schema named by something of network origin,
// or from the network itself, names no local file.
bool ReadSchemaDoc(CLoadPolicyScope* pPolicy, CSchemaSet* pSet, const std::string& szUrl, bool bNetworkOrigin,
                   const std::string* pszChameleonNs, std::string* pszError, int depth) {
    // A URL already in the set counts as success. As each document is stored before its includes
    // are followed, two schemas that include each other stop here instead of recursing forever.
    for (auto& d : pSet->m_aDocs)
        if (d->m_szUrl == szUrl) return true;
    // Beyond these limits nothing more is read, but this is no failure: the load goes on and
    // declarations in the skipped documents are just not found by lookups.
    if (depth > 32 || pSet->m_aDocs.size() > 256) return true;
    // Read is called only for a URL the policy has admitted. The text is not owned here, and it is
    // not used again once parsing is done, before any nested read.
    const std::string* pData = pPolicy->Admit(szUrl, bNetworkOrigin) ? pPolicy->Read(szUrl) : nullptr;
    if (!pData) {
        *pszError = pPolicy->m_szLastFailure;
        return false;
    }
    const std::string& data = *pData;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) {
        *pszError = "out of memory";
        return false;
    }
    ctxt->sax->serror = nullptr;
    XmlDocHolder pDoc(xmlCtxtReadMemory(ctxt, data.data(), static_cast<int>(data.size()), szUrl.c_str(), nullptr,
                                        XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR |
                                            XML_PARSE_NOWARNING));
    if (!pDoc || !ctxt->wellFormed) {
        // The error belongs to the parser context, so it has to be described before the context is
        // freed.
        xmlErrorPtr pErr = xmlCtxtGetLastError(ctxt);
        *pszError = "The schema '" + szUrl + "' is not well-formed XML" + (pErr ? ": " + DescribeError(pErr) : "") + ".";
        xmlFreeParserCtxt(ctxt);
        return false;
    }
    xmlFreeParserCtxt(ctxt);
    xmlNodePtr root = xmlDocGetRootElement(pDoc.get());
    if (!IsXs(root, "schema")) {
        *pszError = "The document '" + szUrl + "' is not an XML schema.";
        return false;
    }
    auto spDoc = std::make_unique<CSchemaDoc>();
    spDoc->m_szUrl = szUrl;
    // Its own target namespace wins, then the one passed down by an including document, then none.
    // A types file without a target, included from a schema for urn:po, is thus searched as part
    // of urn:po.
    spDoc->m_szTargetNamespace = HasAttr(root, "targetNamespace") ? Attr(root, "targetNamespace")
                                 : pszChameleonNs                  ? *pszChameleonNs
                                                                   : std::string();
    // Copied because spDoc is moved away below, while the nested calls still need a pointer to the
    // value.
    std::string tns = spDoc->m_szTargetNamespace;
    spDoc->m_pDoc = std::move(pDoc);
    pSet->m_aDocs.push_back(std::move(spDoc));
    for (xmlNodePtr c = root->children; c; c = c->next) {
        // Include and redefine bring definitions into the including namespace, so they pass tns
        // on. An import brings in another namespace and passes null.
        bool bInclude = IsXs(c, "include") || IsXs(c, "redefine");
        if (!bInclude && !IsXs(c, "import")) continue;
        std::string loc = Attr(c, "schemaLocation");
        // An import may name just a namespace without a location, which leaves nothing to read.
        if (loc.empty()) continue;
        // Locations are relative to the schema naming them, not to the XML document: types.xsd
        // named in schemas/main.xsd becomes schemas/types.xsd. If no URI can be built, the
        // location is used as written.
        XmlCharHolder pAbs(xmlBuildURI(Xc(loc.c_str()), Xc(szUrl.c_str())));
        std::string szIgnored;
        // Network origin is inherited: once a schema in the chain comes from the network, all
        // those below it are read as of network origin. A nested failure is dropped here, leaving
        // it to the libxml2 compile to decide whether the missing document matters.
        ReadSchemaDoc(pPolicy, pSet, pAbs ? Sz(pAbs.get()) : loc, bNetworkOrigin || IsNetworkUrl(szUrl),
                      bInclude ? &tns : nullptr, &szIgnored, depth + 1);
    }
    return true;
}

// Enough for values in double quotes, which is how the driver schema writes them; a single quote
// is left alone. Without it, a location such as a.xsd?x=1&y=2 would make the driver malformed.
std::string EscapeAttr(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

}  // namespace

// Reads the hinted schemas for lookup, compiles them through libxml2 and validates the tree, in
// that order. False means pErr is filled in and the tree has an empty schema set; true with no
// hints also leaves an empty set, never a null one.
bool LoadSchemas(CTree* pTree, const std::vector<CSchemaHint>& aHints, CParseErrorData* pErr) {
    auto spSet = std::make_shared<CSchemaSet>();
    pTree->m_spSchemas = spSet;
    if (aHints.empty()) return true;
    // Swaps in a fresh set, so documents already read into spSet cannot be found through the tree
    // after a failure. It returns false so that callers can return its result directly.
    auto fail = [&](const std::string& szReason) {
        pErr->m_lErrorCode = E_FAIL;
        pErr->m_szReason = szReason;
        pTree->m_spSchemas = std::make_shared<CSchemaSet>();
        return false;
    };
    // The schemas are read under the policy of the document's load; without
    // one (no load runs) nothing is read.
    CLoadPolicyScope* pPolicy = CLoadPolicyScope::Current();
    if (!pPolicy) return fail("The schemas of the document were not read: no load is running.");
    // Unlike a nested include, a hinted schema that cannot be read fails the whole load.
    for (auto& h : aHints) {
        std::string szError;
        if (!ReadSchemaDoc(pPolicy, spSet.get(), h.m_szLocation, pPolicy->m_bFromNetwork, nullptr, &szError, 0))
            return fail("The schema '" + h.m_szLocation + "' could not be loaded: " + szError);
    }

    // One schema that imports every hinted one, so the document is checked
    // against all of them at once.
    std::string driver = "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' "
                         "targetNamespace='urn:x-schema-set:hints'>";
    for (auto& h : aHints) {
        driver += "<xs:import";
        // An import without a namespace attribute stands for components in no namespace. XSD
        // allows that only if the importing schema has a target namespace, and forbids importing
        // that same namespace, hence the driver's own urn.
        if (!h.m_szNamespace.empty()) driver += " namespace=\"" + EscapeAttr(h.m_szNamespace) + "\"";
        driver += " schemaLocation=\"" + EscapeAttr(h.m_szLocation) + "\"/>";
    }
    driver += "</xs:schema>";
    std::string szError;
    // The parser context refers to the driver's buffer without copying it, so the string must stay
    // unchanged until xmlSchemaParse is done.
    xmlSchemaParserCtxtPtr pParser = xmlSchemaNewMemParserCtxt(driver.data(), static_cast<int>(driver.size()));
    if (!pParser) return fail("Out of memory while reading the schemas.");
    xmlSchemaSetParserStructuredErrors(pParser, NoteSchemaError, &szError);
    // Raised only around the compile, the step in which libxml2 fetches the imported documents,
    // and lowered before any return.
    pPolicy->m_bSchemasRead = true;
    xmlSchemaPtr pSchema = xmlSchemaParse(pParser);
    pPolicy->m_bSchemasRead = false;
    xmlSchemaFreeParserCtxt(pParser);
    // A schema document refused or not read says why.
    if (!pSchema)
        return fail("The schemas of the document could not be compiled: " +
                    (pPolicy->m_szFailure.empty() ? szError : pPolicy->m_szFailure));
    xmlSchemaValidCtxtPtr pValid = xmlSchemaNewValidCtxt(pSchema);
    if (!pValid) {
        xmlSchemaFree(pSchema);
        return fail("Out of memory while validating the document.");
    }
    xmlSchemaSetValidStructuredErrors(pValid, NoteSchemaError, &szError);
    // Zero means valid, a positive value is a validation error and a negative one an internal
    // failure. All but zero fail the load, with a general message if no error was recorded.
    int rc = xmlSchemaValidateDoc(pValid, pTree->m_pDoc.get());
    // The validation context uses the compiled schema, so it is freed first.
    xmlSchemaFreeValidCtxt(pValid);
    xmlSchemaFree(pSchema);
    if (rc != 0) return fail(szError.empty() ? "The document does not match its schema." : szError);
    return true;
}

// ppCollection must not be null, and it is left untouched when memory runs out.
HRESULT MakeSchemaCollection(const TreePtr& spTree, IXMLDOMSchemaCollection** ppCollection) {
    auto* p = new (std::nothrow) CSchemaCollection(spTree);
    if (!p) return E_OUTOFMEMORY;
    *ppCollection = p;
    return S_OK;
}

}  // namespace xmldom
