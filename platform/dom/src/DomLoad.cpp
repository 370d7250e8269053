// DomLoad.cpp - parsing a document from a file, a URL or text.
//
// The tree is built by libxml2's own SAX2 handlers; the server wraps some of
// them for what the DOM promises on top of plain parsing:
// - whitespace-only text is never made into a node unless xml:space=
//   "preserve" is in scope: a run of blank character data is held back
//   until the next event shows whether text follows (then it is text) or
//   not (then it is dropped). An element whose content has an entity
//   reference, where the parser adds copied nodes of its own, and every
//   element of an entity's replacement text are swept of blank text as they
//   close instead (the parser's own blank heuristics keep some such text,
//   so they are not used);
// - the namespaces the document declares or uses are noted in order of first
//   appearance, and schema location hints are gathered;
// - what entities and defaults add to the document is charged against one
//   allowance per load, so an entity bomb stops at once with bounded memory
//   and time, even though the parser's own limits on big text and deep
//   nesting are lifted: every reference to a declared entity with the size
//   it expands to and a fixed cost for each reference inside it (a chain
//   that expands to nothing is still parsed again at every reference), an
//   external entity with what its first read adds and every later
//   reference with the size of its nodes (each reference copies them), and
//   every element with the values of the attributes its DTD adds to it.
// - an entity declared in text of network origin, or referenced from it,
//   may lead to no local file (the rule itself is the load policy's, in
//   DomHooks), so nothing of the network reads the consumer's files.
//
// Only regular files are read as documents and schemas, and a file that
// changes while it is read (its size, modification or change time differ
// after the read) is read again, so no tree is made of two versions.
#include "DomCommon.h"
#include "DomHooks.h"

#include <curl/curl.h>
#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parserInternals.h>
#include <libxml/uri.h>
#include <libxml/valid.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace xmldom {

namespace {

constexpr const char* kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";
// Entity expansion allowed: a fixed allowance plus a multiple of the input.
constexpr size_t kExpansionAllowance = 8u << 20;
constexpr size_t kExpansionRatio = 8;
// What a reference inside an entity's replacement text, and a node or
// attribute that an expansion adds, cost besides their text.
constexpr size_t kReferenceCost = 16;
constexpr size_t kNodeCost = 16;

struct CParseState {
    xmlParserCtxtPtr m_pOuter = nullptr;
    CLoadOptions m_opts;
    // Each open element: xml:space, and whether blank text nodes may have
    // been made in it (swept when it closes).
    struct COpen {
        char m_bPreserve;
        char m_bSweep;
    };
    std::vector<COpen> m_aOpen;
    std::string m_szBlank;   // blank character data held back
    bool m_bText = false;    // the current run of character data is text
    std::vector<std::string> m_aNamespaces;
    std::unordered_set<std::string> m_setNamespaces;
    const xmlChar* m_pLastNs = nullptr;
    std::vector<std::pair<std::string, std::string>> m_aHints;  // namespace, location as written
    size_t m_cbExpanded = 0;
    size_t m_cbLimit = 0;  // the allowance, as last measured
    // The cost of each entity's expansion, once it is known for good.
    struct CEntitySize {
        size_t m_cb;
        bool m_bInProgress;
    };
    std::unordered_map<xmlEntityPtr, CEntitySize> m_mapEntitySize;
    bool m_bBomb = false;
    // Entities declared in text of network origin, and those known to
    // reach no local file.
    std::unordered_set<xmlEntityPtr> m_setNetworkEntities;
    std::unordered_set<xmlEntityPtr> m_setReachNoFile;
    // The first error, and the first validity error (the document's DTD
    // may be missing without that being an error).
    bool m_bError = false;
    CParseErrorData m_err;
    bool m_bInvalid = false;
    CParseErrorData m_errValid;
    // libxml2 ran out of memory. It may then stop early and still call the
    // document well-formed, so this alone decides.
    bool m_bOutOfMemory = false;
    // A callback failed otherwise and stopped the parser.
    bool m_bAborted = false;
    // A streaming read: its hooks, and why the document needs its tree
    // after all (its DTD or schemas are checked against the whole of it).
    CStreamHooks* m_pHooks = nullptr;
    bool m_bFirstElement = true;
    std::string m_szNeedsTree;
};

CParseState* StateOf(void* ctx) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    return ctxt ? static_cast<CParseState*>(ctxt->_private) : nullptr;
}

// libxml2 is C: nothing may be thrown through it. A callback that throws
// stops the parser (the outer one too, for an entity's own context) and the
// load fails, with E_OUTOFMEMORY when an allocation failed.
void Abandon(void* ctx, bool bOutOfMemory) noexcept {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    CParseState* pState = StateOf(ctx);
    if (ctxt) xmlStopParser(ctxt);
    if (!pState) return;
    (bOutOfMemory ? pState->m_bOutOfMemory : pState->m_bAborted) = true;
    if (pState->m_pOuter && pState->m_pOuter != ctxt) xmlStopParser(pState->m_pOuter);
}

template <auto Fn>
struct Shield;
template <class R, class... A, R (*Fn)(void*, A...)>
struct Shield<Fn> {
    static R Call(void* ctx, A... a) noexcept {
        try {
            return Fn(ctx, a...);
        } catch (const std::bad_alloc&) {
            Abandon(ctx, true);
        } catch (...) {
            Abandon(ctx, false);
        }
        return R();
    }
};

void FillError(const xmlError* pErr, CParseErrorData* pOut) {
    pOut->m_lErrorCode = E_FAIL;
    pOut->m_szReason = DescribeError(pErr);
    pOut->m_szUrl = pErr->file ? pErr->file : "";
    pOut->m_lLine = pErr->line;
    pOut->m_lLinePos = pErr->int2;
}

void OnError(void* ctx, xmlErrorPtr pErr) {
    CParseState* pState = StateOf(ctx);
    if (!pState || !pErr || pErr->level < XML_ERR_ERROR) return;
    if (pErr->code == XML_ERR_NO_MEMORY) pState->m_bOutOfMemory = true;
    if (pErr->code == XML_DTD_NO_DTD) return;
    if (pErr->domain == XML_FROM_VALID || pErr->domain == XML_FROM_DTD) {
        if (!pState->m_bInvalid) {
            pState->m_bInvalid = true;
            FillError(pErr, &pState->m_errValid);
        }
        return;
    }
    if (!pState->m_bError) {
        pState->m_bError = true;
        FillError(pErr, &pState->m_err);
    }
}

size_t SaturatingAdd(size_t a, size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }
bool Charge(CParseState* pState, xmlParserCtxtPtr ctxt, size_t cb, const char* pszWhat, const xmlChar* pszName);

// An external entity is read, at its first reference, on a context of its
// own with the entity as its input: what the read adds is charged as it
// comes (each later reference copies the entity's nodes, and is charged
// then). The contexts of internal entities read from memory, without a name.
bool ReadingExternalEntity(const CParseState* pState, void* ctx) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    return ctx != pState->m_pOuter && ctxt->input && ctxt->input->filename;
}

bool ChargeExternalRead(CParseState* pState, void* ctx, size_t cb) {
    if (!pState || !ReadingExternalEntity(pState, ctx)) return true;
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    return Charge(pState, ctxt, SaturatingAdd(kNodeCost, cb), "the external entity", Xc(ctxt->input->filename));
}

bool IsBlank(const xmlChar* p, int len) {
    for (int i = 0; i < len; ++i)
        if (p[i] != ' ' && p[i] != '\t' && p[i] != '\n' && p[i] != '\r') return false;
    return true;
}

// A run of character data has ended in anything but more character data:
// blank data held back is dropped.
void EndRun(CParseState* pState) {
    pState->m_szBlank.clear();
    pState->m_bText = false;
}

// Held-back blank data becomes text after all, and the open element is
// swept when it closes: what comes next may join text the parser adds.
void KeepRun(CParseState* pState, void* ctx) {
    if (!pState->m_szBlank.empty())
        xmlSAX2Characters(ctx, Xc(pState->m_szBlank.data()), static_cast<int>(pState->m_szBlank.size()));
    pState->m_szBlank.clear();
    pState->m_bText = false;
    if (!pState->m_aOpen.empty()) pState->m_aOpen.back().m_bSweep = 1;
}

void OnCharacters(void* ctx, const xmlChar* ch, int len) {
    CParseState* pState = StateOf(ctx);
    if (!ChargeExternalRead(pState, ctx, static_cast<size_t>(len))) return;
    if (pState && ctx == pState->m_pOuter && !pState->m_bText && !pState->m_aOpen.empty() &&
        !pState->m_aOpen.back().m_bPreserve && !pState->m_aOpen.back().m_bSweep) {
        if (IsBlank(ch, len)) {
            pState->m_szBlank.append(reinterpret_cast<const char*>(ch), static_cast<size_t>(len));
            return;
        }
        pState->m_bText = true;
        if (!pState->m_szBlank.empty()) {
            xmlSAX2Characters(ctx, Xc(pState->m_szBlank.data()), static_cast<int>(pState->m_szBlank.size()));
            pState->m_szBlank.clear();
        }
    }
    xmlSAX2Characters(ctx, ch, len);
}

void OnCdataBlock(void* ctx, const xmlChar* value, int len) {
    if (!ChargeExternalRead(StateOf(ctx), ctx, static_cast<size_t>(len))) return;
    if (CParseState* pState = StateOf(ctx); pState && ctx == pState->m_pOuter) {
        // Blanks between two CDATA sections keep them apart, as two nodes.
        xmlNodePtr pParent = static_cast<xmlParserCtxtPtr>(ctx)->node;
        xmlNodePtr pLast = pParent ? pParent->last : nullptr;
        if (!pState->m_szBlank.empty() && pLast && pLast->type == XML_CDATA_SECTION_NODE) KeepRun(pState, ctx);
        else EndRun(pState);
    }
    xmlSAX2CDataBlock(ctx, value, len);
}

void OnComment(void* ctx, const xmlChar* value) {
    if (!ChargeExternalRead(StateOf(ctx), ctx, strlen(Sz(value)))) return;
    if (CParseState* pState = StateOf(ctx); pState && ctx == pState->m_pOuter) EndRun(pState);
    xmlSAX2Comment(ctx, value);
}

void OnProcessingInstruction(void* ctx, const xmlChar* target, const xmlChar* data) {
    if (!ChargeExternalRead(StateOf(ctx), ctx, strlen(Sz(target)) + strlen(Sz(data)))) return;
    if (CParseState* pState = StateOf(ctx); pState && ctx == pState->m_pOuter) EndRun(pState);
    xmlSAX2ProcessingInstruction(ctx, target, data);
}

void OnReference(void* ctx, const xmlChar* name) {
    if (CParseState* pState = StateOf(ctx); pState && ctx == pState->m_pOuter) KeepRun(pState, ctx);
    xmlSAX2Reference(ctx, name);
}

void NoteNamespace(CParseState* pState, const xmlChar* pszUri) {
    if (!pszUri || pszUri == pState->m_pLastNs) return;
    pState->m_pLastNs = pszUri;
    std::string sz(Sz(pszUri));
    if (pState->m_setNamespaces.insert(sz).second) pState->m_aNamespaces.push_back(std::move(sz));
}

void NoteHints(CParseState* pState, std::string_view value, bool bPairs) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && strchr(" \t\r\n", value[i])) ++i;
        size_t j = i;
        while (j < value.size() && !strchr(" \t\r\n", value[j])) ++j;
        if (j > i) words.emplace_back(value.substr(i, j - i));
        i = j;
    }
    if (!bPairs) {
        for (auto& w : words) pState->m_aHints.emplace_back(std::string(), w);
        return;
    }
    for (size_t k = 0; k + 1 < words.size(); k += 2) pState->m_aHints.emplace_back(words[k], words[k + 1]);
}

// A DTD that declares anything, and the whole document's validation
// against it.
bool DeclaresAnything(xmlDtdPtr pDtd) {
    for (xmlNodePtr c = pDtd ? pDtd->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_DECL || c->type == XML_ATTRIBUTE_DECL) return true;
    return false;
}

// A streaming read keeps no tree to check against a DTD or schemas: a
// document the load would check is left to the tree, and the read stops
// at its first element that shows it (false).
bool NeedsNoTree(CParseState* pState, xmlParserCtxtPtr ctxt) {
    const CLoadOptions& opts = pState->m_opts;
    if (pState->m_bFirstElement) {
        pState->m_bFirstElement = false;
        xmlDocPtr pDoc = ctxt->myDoc;
        bool bDtd = pDoc && (opts.m_bResolveExternals ? pDoc->intSubset || pDoc->extSubset
                                                      : DeclaresAnything(pDoc->intSubset));
        if (opts.m_bValidateOnParse && bDtd)
            pState->m_szNeedsTree = "The document has a DTD that it is validated against, which needs the whole "
                                    "document as a tree; it is not read as a stream.";
    }
    if (pState->m_szNeedsTree.empty() && opts.m_bValidateOnParse && opts.m_bResolveExternals &&
        !pState->m_aHints.empty())
        pState->m_szNeedsTree = "The document names schemas that it is validated against, which needs the whole "
                                "document as a tree; it is not read as a stream.";
    if (pState->m_szNeedsTree.empty()) return true;
    xmlStopParser(ctxt);
    return false;
}

void OnStartElementNs(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI,
                      int nb_namespaces, const xmlChar** namespaces, int nb_attributes, int nb_defaulted,
                      const xmlChar** attributes) {
    CParseState* pState = StateOf(ctx);
    if (pState) {
        if (ctx == pState->m_pOuter) EndRun(pState);
        for (int i = 0; i < nb_namespaces; ++i) NoteNamespace(pState, namespaces[2 * i + 1]);
        NoteNamespace(pState, URI);
        char bPreserve =
            pState->m_aOpen.empty() ? pState->m_opts.m_bPreserveWhiteSpace : pState->m_aOpen.back().m_bPreserve;
        for (int i = 0; i < nb_attributes; ++i) {
            const xmlChar** a = attributes + 5 * i;
            std::string_view value(reinterpret_cast<const char*>(a[3]), static_cast<size_t>(a[4] - a[3]));
            if (a[2]) NoteNamespace(pState, a[2]);
            if (a[1] && !strcmp(Sz(a[1]), "xml") && !strcmp(Sz(a[0]), "space")) {
                if (value == "preserve") bPreserve = 1;
                else if (value == "default") bPreserve = pState->m_opts.m_bPreserveWhiteSpace;
            } else if (a[2] && !strcmp(Sz(a[2]), kXsiNamespace)) {
                if (!strcmp(Sz(a[0]), "schemaLocation")) NoteHints(pState, value, true);
                else if (!strcmp(Sz(a[0]), "noNamespaceSchemaLocation")) NoteHints(pState, value, false);
            }
        }
        // The attributes the DTD adds are copied into every element that
        // lacks them. Stopping the parser frees the text the attributes
        // point into, so the element is then not built.
        auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
        bool bDefaults = nb_defaulted > 0 && (ctxt->loadsubset & XML_COMPLETE_ATTRS);
        size_t cbOwn = strlen(Sz(localname)), cbDefaults = 0;
        for (int i = 0; i < nb_attributes; ++i) {
            const xmlChar** a = attributes + 5 * i;
            size_t cb = kNodeCost + static_cast<size_t>(a[4] - a[3]);
            if (i < nb_attributes - nb_defaulted) cbOwn = SaturatingAdd(cbOwn, cb);
            else if (bDefaults) cbDefaults = SaturatingAdd(cbDefaults, cb);
        }
        if (cbDefaults && !Charge(pState, ctxt, cbDefaults, "the default attributes of element", localname)) return;
        if (!ChargeExternalRead(pState, ctx, cbOwn)) return;
        // An entity's replacement text is parsed on a context of its own,
        // as the parser likes: its elements are swept.
        pState->m_aOpen.push_back({bPreserve, static_cast<char>(ctx != pState->m_pOuter)});
        if (pState->m_pHooks && ctx == pState->m_pOuter && !NeedsNoTree(pState, ctxt)) return;
    }
    xmlNodePtr pParent = static_cast<xmlParserCtxtPtr>(ctx)->node;
    xmlSAX2StartElementNs(ctx, localname, prefix, URI, nb_namespaces, namespaces, nb_attributes, nb_defaulted,
                          attributes);
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    if (pState && pState->m_pHooks && ctx == pState->m_pOuter && ctxt->node && ctxt->node != pParent &&
        !pState->m_pHooks->OnOpen(ctxt, ctxt->node))
        xmlStopParser(ctxt);
}

bool IsBlank(const xmlChar* p) {
    if (!p) return true;
    for (; *p; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') return false;
    return true;
}

void OnEndElementNs(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI) {
    CParseState* pState = StateOf(ctx);
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    xmlNodePtr pClosing = ctxt->node;
    if (pState && ctx == pState->m_pOuter) EndRun(pState);
    if (pState && !pState->m_aOpen.empty()) {
        CParseState::COpen open = pState->m_aOpen.back();
        pState->m_aOpen.pop_back();
        xmlNodePtr pElement = ctxt->node;
        if (!open.m_bPreserve && open.m_bSweep && pElement && pElement->type == XML_ELEMENT_NODE) {
            for (xmlNodePtr c = pElement->children; c;) {
                xmlNodePtr next = c->next;
                if (c->type == XML_TEXT_NODE && IsBlank(c->content)) {
                    xmlUnlinkNode(c);
                    xmlFreeNode(c);
                }
                c = next;
            }
        }
    }
    xmlSAX2EndElementNs(ctx, localname, prefix, URI);
    if (pState && pState->m_pHooks && ctx == pState->m_pOuter && pClosing && pClosing != ctxt->node &&
        !pState->m_pHooks->OnClose(ctxt, pClosing))
        xmlStopParser(ctxt);
}

// The nodes an external entity was read into, as each reference copies them.
size_t NodeListSize(xmlNodePtr pFirst) {
    size_t cb = 0;
    int depth = 0;
    for (xmlNodePtr c = pFirst; c;) {
        cb = SaturatingAdd(cb, kNodeCost + strlen(Sz(c->content)));
        if (c->type == XML_ELEMENT_NODE) {
            cb = SaturatingAdd(cb, strlen(Sz(c->name)));
            for (xmlAttrPtr a = c->properties; a; a = a->next) {
                cb = SaturatingAdd(cb, kNodeCost + strlen(Sz(a->name)));
                for (xmlNodePtr v = a->children; v; v = v->next) cb = SaturatingAdd(cb, strlen(Sz(v->content)));
            }
            if (c->children) {
                c = c->children;
                ++depth;
                continue;
            }
        }
        while (depth > 0 && !c->next) {
            c = c->parent;
            --depth;
        }
        c = c->next;
    }
    return cb;
}

// The cost of expanding an entity once: the bytes of its replacement text,
// and for each reference in it a fixed cost and what that entity costs; for
// an external entity, the nodes it was read into. The count stops once it
// passes cbCap, and is kept for the next reference when it is complete and
// reaches no external entity that is still unread (*pbPartial).
size_t ExpandedSize(CParseState* pState, xmlDocPtr pDoc, xmlEntityPtr pEnt, char chRef, size_t cbCap,
                    bool* pbPartial) {
    auto it = pState->m_mapEntitySize.find(pEnt);
    if (it != pState->m_mapEntitySize.end()) return it->second.m_bInProgress ? 0 : it->second.m_cb;
    if (pEnt->etype == XML_EXTERNAL_GENERAL_PARSED_ENTITY) {
        if (!pEnt->children) {
            *pbPartial = true;
            return 0;
        }
        size_t cb = NodeListSize(pEnt->children);
        pState->m_mapEntitySize[pEnt] = {cb, false};
        return cb;
    }
    if (pEnt->etype != XML_INTERNAL_GENERAL_ENTITY && pEnt->etype != XML_INTERNAL_PARAMETER_ENTITY) return 0;
    pState->m_mapEntitySize[pEnt] = {0, true};  // in progress: a loop is the parser's to report
    size_t cb = 0;
    bool bPartial = false;
    const char* p = Sz(pEnt->content);
    while (*p && cb <= cbCap) {
        const char* q = strchr(p, chRef);
        if (!q) {
            cb = SaturatingAdd(cb, strlen(p));
            break;
        }
        cb = SaturatingAdd(cb, static_cast<size_t>(q - p));
        const char* e = strchr(q, ';');
        if (!e || q[1] == '#') {
            cb = SaturatingAdd(cb, 1);
            p = q + 1;
            continue;
        }
        std::string name(q + 1, e);
        xmlEntityPtr pInner = chRef == '&' ? xmlGetDocEntity(pDoc, Xc(name.c_str()))
                                           : xmlGetParameterEntity(pDoc, Xc(name.c_str()));
        cb = SaturatingAdd(cb, kReferenceCost);
        size_t cbLeft = cb > cbCap ? 0 : cbCap - cb;
        cb = SaturatingAdd(cb, pInner ? ExpandedSize(pState, pDoc, pInner, chRef, cbLeft, &bPartial)
                                      : static_cast<size_t>(e - q + 1));
        p = e + 1;
    }
    if (bPartial || cb > cbCap) pState->m_mapEntitySize.erase(pEnt);
    else pState->m_mapEntitySize[pEnt] = {cb, false};
    *pbPartial = *pbPartial || bPartial;
    return cb;
}

// The allowance for what the document has consumed so far. Measuring that
// can mean converting the unread input from its encoding, so the last
// measure is kept and taken again only once the expansion passes it.
size_t ExpansionLimit(CParseState* pState, size_t cbWanted) {
    if (cbWanted > pState->m_cbLimit) {
        long consumed = xmlByteConsumed(pState->m_pOuter);
        pState->m_cbLimit = kExpansionAllowance + kExpansionRatio * static_cast<size_t>(consumed > 0 ? consumed : 0);
    }
    return pState->m_cbLimit;
}

// Charges what one event adds to the document; false, with the parse
// stopped, when the document grows beyond its allowance. What would have
// grown it, and its name, go into the reason.
bool Charge(CParseState* pState, xmlParserCtxtPtr ctxt, size_t cb, const char* pszWhat, const xmlChar* pszName) {
    size_t cbTotal = SaturatingAdd(pState->m_cbExpanded, cb);
    size_t limit = ExpansionLimit(pState, cbTotal);
    pState->m_cbExpanded = cbTotal;
    if (cbTotal <= limit) return true;
    if (!pState->m_bBomb) {
        pState->m_bBomb = true;
        pState->m_err.m_lErrorCode = E_FAIL;
        pState->m_err.m_szUrl = Sz(Xc(pState->m_pOuter->input ? pState->m_pOuter->input->filename : nullptr));
        pState->m_err.m_lLine = pState->m_pOuter->input ? pState->m_pOuter->input->line : 0;
        pState->m_err.m_lLinePos = pState->m_pOuter->input ? pState->m_pOuter->input->col : 0;
        pState->m_err.m_szReason = std::string("Entity expansion limit exceeded: ") + pszWhat + " '" + Sz(pszName) +
                                   "' would expand the document beyond " + std::to_string(limit) + " bytes (file '" +
                                   pState->m_err.m_szUrl + "', line " + std::to_string(pState->m_err.m_lLine) + ")";
    }
    xmlStopParser(ctxt);
    if (ctxt != pState->m_pOuter) xmlStopParser(pState->m_pOuter);
    return false;
}

// Notes the entities that text of network origin declares: what they name
// is of network origin wherever they are referenced.
void OnEntityDecl(void* ctx, const xmlChar* name, int type, const xmlChar* publicId, const xmlChar* systemId,
                  xmlChar* content) {
    xmlSAX2EntityDecl(ctx, name, type, publicId, systemId, content);
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    CParseState* pState = StateOf(ctx);
    if (!pState || !ctxt->myDoc || !ReadsFromNetwork(ctxt)) return;
    bool bParameter = type == XML_INTERNAL_PARAMETER_ENTITY || type == XML_EXTERNAL_PARAMETER_ENTITY;
    xmlEntityPtr pEnt = bParameter ? xmlGetParameterEntity(ctxt->myDoc, name) : xmlGetDocEntity(ctxt->myDoc, name);
    if (pEnt) pState->m_setNetworkEntities.insert(pEnt);
}

// A reference to an entity of network origin, or made in text of network
// origin, may reach no local file: neither the entity itself nor, through
// the references in its replacement text, any entity it expands to. A
// refusal stops the parser; the load fails with the policy's reason.
bool MayExpand(CParseState* pState, xmlParserCtxtPtr ctxt, xmlEntityPtr pEnt, char chRef) {
    CLoadPolicyScope* pPolicy = CLoadPolicyScope::Current();
    if (!pPolicy || !pPolicy->m_bAllowExternals) return true;
    if (pState->m_setReachNoFile.count(pEnt)) return true;
    if (!pPolicy->m_bFromNetwork && !ReadsFromNetwork(ctxt) && !pState->m_setNetworkEntities.count(pEnt))
        return true;
    xmlDocPtr pDoc = pState->m_pOuter->myDoc;
    std::vector<xmlEntityPtr> todo{pEnt};
    std::unordered_set<xmlEntityPtr>& seen = pState->m_setReachNoFile;  // once clear, clear for good
    seen.insert(pEnt);
    while (!todo.empty()) {
        xmlEntityPtr p = todo.back();
        todo.pop_back();
        if (p->etype == XML_EXTERNAL_GENERAL_PARSED_ENTITY || p->etype == XML_EXTERNAL_PARAMETER_ENTITY) {
            std::string szUrl = Sz(p->URI ? p->URI : p->SystemID);
            if (IsNetworkUrl(szUrl) || pPolicy->Admit(szUrl, true)) continue;
            xmlStopParser(ctxt);
            if (ctxt != pState->m_pOuter) xmlStopParser(pState->m_pOuter);
            return false;
        }
        for (const char* q = Sz(p->content); (q = strchr(q, chRef)) != nullptr;) {
            const char* e = strchr(++q, ';');
            if (!e) break;
            std::string name(q, e);
            q = e + 1;
            if (name.empty() || name[0] == '#') continue;
            xmlEntityPtr pInner =
                chRef == '&' ? xmlGetDocEntity(pDoc, Xc(name.c_str())) : xmlGetParameterEntity(pDoc, Xc(name.c_str()));
            if (pInner && seen.insert(pInner).second) todo.push_back(pInner);
        }
    }
    return true;
}

// Charges one reference; false when the document expands beyond its allowance.
bool ChargeReference(CParseState* pState, xmlParserCtxtPtr ctxt, xmlEntityPtr pEnt, char chRef) {
    if (!pEnt) return true;
    xmlDocPtr pDoc = pState->m_pOuter->myDoc;
    bool bPartial = false;
    size_t cbCap = pState->m_cbLimit > pState->m_cbExpanded ? pState->m_cbLimit - pState->m_cbExpanded : 0;
    size_t cb = ExpandedSize(pState, pDoc, pEnt, chRef, cbCap, &bPartial);
    // Past the allowance last measured: measure again, and count again
    // under the new one if the count stopped short.
    if (cb > cbCap) {
        size_t limit = ExpansionLimit(pState, SaturatingAdd(pState->m_cbExpanded, cb));
        size_t cbNewCap = limit > pState->m_cbExpanded ? limit - pState->m_cbExpanded : 0;
        if (cbNewCap > cbCap) cb = ExpandedSize(pState, pDoc, pEnt, chRef, cbNewCap, &bPartial);
    }
    return Charge(pState, ctxt, cb, "the reference to entity", pEnt->name);
}

xmlEntityPtr OnGetEntity(void* ctx, const xmlChar* name) {
    CParseState* pState = StateOf(ctx);
    // The parser may add the entity's nodes, text joining held-back blanks.
    if (pState && ctx == pState->m_pOuter) KeepRun(pState, ctx);
    xmlEntityPtr pEnt = xmlSAX2GetEntity(ctx, name);
    if (pState && pEnt && !ChargeReference(pState, static_cast<xmlParserCtxtPtr>(ctx), pEnt, '&')) return nullptr;
    if (pState && pEnt && !MayExpand(pState, static_cast<xmlParserCtxtPtr>(ctx), pEnt, '&')) return nullptr;
    return pEnt;
}

xmlEntityPtr OnGetParameterEntity(void* ctx, const xmlChar* name) {
    xmlEntityPtr pEnt = xmlSAX2GetParameterEntity(ctx, name);
    CParseState* pState = StateOf(ctx);
    if (pState && pEnt && !ChargeReference(pState, static_cast<xmlParserCtxtPtr>(ctx), pEnt, '%')) return nullptr;
    if (pState && pEnt && !MayExpand(pState, static_cast<xmlParserCtxtPtr>(ctx), pEnt, '%')) return nullptr;
    return pEnt;
}

// Input for the parser: a file descriptor or a block of memory.
struct CInput {
    int m_fd = -1;
    const char* m_p = nullptr;
    size_t m_cb = 0;
    size_t m_pos = 0;
};

int ReadInput(void* pv, char* buf, int len) {
    auto* in = static_cast<CInput*>(pv);
    if (in->m_fd >= 0) {
        for (;;) {
            ssize_t n = ::read(in->m_fd, buf, static_cast<size_t>(len));
            if (n < 0 && errno == EINTR) continue;
            return n < 0 ? -1 : static_cast<int>(n);
        }
    }
    size_t n = std::min(static_cast<size_t>(len), in->m_cb - in->m_pos);
    memcpy(buf, in->m_p + in->m_pos, n);
    in->m_pos += n;
    return static_cast<int>(n);
}

int CloseInput(void*) { return 0; }

struct FdCloser {
    int fd;
    ~FdCloser() { if (fd >= 0) ::close(fd); }
};

// Opens a file to read as a document or schema: a regular file only. A
// FIFO would block the open until a writer came and a device could be
// endless, so neither is waited for or read. -1 with *pszError otherwise.
int OpenRegularFile(const std::string& szPath, struct stat* pst, std::string* pszError) {
    int fd = ::open(szPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *pszError = "The file '" + szPath + "' could not be opened: " + strerror(errno) + ".";
        return -1;
    }
    FdCloser closer{fd};
    if (fstat(fd, pst) != 0) {
        *pszError = "The file '" + szPath + "' could not be read: " + strerror(errno) + ".";
        return -1;
    }
    if (S_ISDIR(pst->st_mode)) {
        *pszError = "The location '" + szPath + "' is a directory, not an XML file.";
        return -1;
    }
    if (!S_ISREG(pst->st_mode)) {
        *pszError = "The location '" + szPath + "' is not a regular file (" +
                    (S_ISFIFO(pst->st_mode) ? "a pipe" : S_ISSOCK(pst->st_mode) ? "a socket" : "a device") +
                    ") and is not read as an XML file.";
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    closer.fd = -1;
    return fd;
}

// A file is read again when it changes while it is read, so that no tree
// or schema is made of parts of two versions; so many times at most.
constexpr int kReadAttempts = 3;

// The file open on fd is no longer as it was when opened: another size, or
// its content or state changed since.
bool ChangedSince(int fd, const struct stat& before) {
    struct stat now {};
    if (fstat(fd, &now) != 0) return true;
    return now.st_size != before.st_size || now.st_mtim.tv_sec != before.st_mtim.tv_sec ||
           now.st_mtim.tv_nsec != before.st_mtim.tv_nsec || now.st_ctim.tv_sec != before.st_ctim.tv_sec ||
           now.st_ctim.tv_nsec != before.st_ctim.tv_nsec;
}

std::string ChangedWhileRead(const std::string& szPath) {
    return "The file '" + szPath + "' changed while it was read, " + std::to_string(kReadAttempts) +
           " times; it is not read from parts of two versions.";
}

void SetFailure(CParseErrorData* pErr, const std::string& szReason, const std::string& szUrl) {
    pErr->m_lErrorCode = E_FAIL;
    pErr->m_szReason = szReason;
    pErr->m_szUrl = szUrl;
    pErr->m_lLine = 0;
    pErr->m_lLinePos = 0;
}

// The body of a transfer, held to its size limit.
struct CBody {
    std::string* m_pData;
    long long m_cbMax;
    bool m_bTooLarge = false;
};

size_t CurlWrite(char* p, size_t size, size_t n, void* pv) {
    auto* pBody = static_cast<CBody*>(pv);
    size_t cb = size * n;
    if (static_cast<long long>(pBody->m_pData->size() + cb) > pBody->m_cbMax) {
        pBody->m_bTooLarge = true;
        return 0;  // ends the transfer
    }
    pBody->m_pData->append(p, cb);
    return cb;
}

std::string AbsolutePath(const std::string& szPath) {
    std::unique_ptr<char, decltype(&free)> psz(realpath(szPath.c_str(), nullptr), &free);
    if (!psz) return szPath;
    return std::string(psz.get());
}

}  // namespace

bool IsNetworkUrl(std::string_view sz) {
    auto starts = [&](std::string_view p) {
        if (sz.size() < p.size()) return false;
        for (size_t i = 0; i < p.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(sz[i])) != p[i]) return false;
        return true;
    };
    return starts("http://") || starts("https://");
}

bool UrlToPath(const std::string& szUrl, std::string* pszPath) {
    if (szUrl.compare(0, 7, "file://") != 0) {
        *pszPath = szUrl;
        return true;
    }
    std::string rest = szUrl.substr(7);
    if (rest.compare(0, 9, "localhost") == 0) rest = rest.substr(9);
    if (rest.empty() || rest[0] != '/') return false;
    std::string out;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
            isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
            out += static_cast<char>(std::stoi(rest.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += rest[i];
        }
    }
    *pszPath = out;
    return true;
}

bool FetchResource(const std::string& szUrl, const CFetchLimits& limits, std::string* pData, std::string* pszError) {
    pData->clear();
    if (!IsNetworkUrl(szUrl)) {
        std::string szPath;
        if (!UrlToPath(szUrl, &szPath)) {
            *pszError = "The location '" + szUrl + "' is not a valid file URL.";
            return false;
        }
        for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
            pData->clear();
            struct stat st {};
            int fd = OpenRegularFile(szPath, &st, pszError);
            if (fd < 0) return false;
            FdCloser closer{fd};
            char buf[65536];
            for (;;) {
                ssize_t n = ::read(fd, buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    *pszError = "The file '" + szPath + "' could not be read: " + strerror(errno) + ".";
                    return false;
                }
                if (n == 0) break;
                pData->append(buf, static_cast<size_t>(n));
            }
            if (!ChangedSince(fd, st)) return true;
        }
        pData->clear();
        *pszError = ChangedWhileRead(szPath);
        return false;
    }
    CURL* pCurl = curl_easy_init();
    if (!pCurl) {
        *pszError = "The resource '" + szUrl + "' could not be fetched: the network library did not start.";
        return false;
    }
    char szCurlError[CURL_ERROR_SIZE] = {};
    CBody body{pData, limits.m_cbMaxSize};
    curl_easy_setopt(pCurl, CURLOPT_URL, szUrl.c_str());
    curl_easy_setopt(pCurl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(pCurl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(pCurl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(pCurl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(pCurl, CURLOPT_CONNECTTIMEOUT, std::min(30L, limits.m_lTimeout));
    // A server that answers slowly, trickles or never stops is cut off: the
    // whole transfer, headers included, has its time; less than a byte a
    // second for the stall time ends it; a body past the size limit too.
    curl_easy_setopt(pCurl, CURLOPT_TIMEOUT, limits.m_lTimeout);
    curl_easy_setopt(pCurl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(pCurl, CURLOPT_LOW_SPEED_TIME, limits.m_lStallTimeout);
    curl_easy_setopt(pCurl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.m_cbMaxSize));
    curl_easy_setopt(pCurl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(pCurl, CURLOPT_WRITEFUNCTION, CurlWrite);
    curl_easy_setopt(pCurl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(pCurl, CURLOPT_ERRORBUFFER, szCurlError);
    CURLcode rc = curl_easy_perform(pCurl);
    long lStatus = 0;
    curl_easy_getinfo(pCurl, CURLINFO_RESPONSE_CODE, &lStatus);
    curl_easy_cleanup(pCurl);
    if (body.m_bTooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        pData->clear();
        *pszError = "The resource '" + szUrl + "' could not be fetched: it is larger than the limit of " +
                    std::to_string(limits.m_cbMaxSize) + " bytes.";
        return false;
    }
    if (rc != CURLE_OK) {
        pData->clear();
        *pszError = "The resource '" + szUrl + "' could not be fetched: " +
                    (szCurlError[0] ? szCurlError : curl_easy_strerror(rc)) + ".";
        return false;
    }
    if (lStatus >= 400) {
        *pszError = "The resource '" + szUrl + "' could not be fetched: the server answered with status " +
                    std::to_string(lStatus) + ".";
        return false;
    }
    return true;
}

namespace {

// One load; *pbChanged when the file changed while it was parsed (the load
// then fails).
TreePtr LoadTreeOnce(const std::string& szSource, bool bFromText, const CLoadOptions& opts, CParseErrorData* pErr,
                     bool* pbChanged, CStreamHooks* pHooks) {
    *pErr = CParseErrorData();

    // Open the input.
    CInput input;
    std::string data;  // a fetched document
    std::string szUrl;  // the document's URL, the base of relative references
    int fd = -1;
    struct stat st {};  // the file as it was opened
    std::string szPath;
    if (bFromText) {
        input.m_p = szSource.data();
        input.m_cb = szSource.size();
    } else if (IsNetworkUrl(szSource)) {
        std::string szError;
        if (!FetchResource(szSource, opts.m_limits, &data, &szError)) {
            SetFailure(pErr, szError, szSource);
            return nullptr;
        }
        input.m_p = data.data();
        input.m_cb = data.size();
        szUrl = szSource;
    } else {
        if (szSource.find("://") != std::string::npos && szSource.compare(0, 7, "file://") != 0) {
            SetFailure(pErr, "The location '" + szSource + "' uses a protocol that is not supported.", szSource);
            return nullptr;
        }
        if (!UrlToPath(szSource, &szPath) || szPath.empty()) {
            SetFailure(pErr, "The location '" + szSource + "' is not a valid file name or URL.", szSource);
            return nullptr;
        }
        std::string szError;
        fd = OpenRegularFile(szPath, &st, &szError);
        if (fd < 0) {
            SetFailure(pErr, szError, szSource);
            return nullptr;
        }
        input.m_fd = fd;
        szUrl = AbsolutePath(szPath);
    }
    FdCloser closer{fd};

    int options = XML_PARSE_HUGE | XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_COMPACT | XML_PARSE_BIG_LINES;
    if (opts.m_bResolveExternals) options |= XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR;
    if (opts.m_bResolveExternals && opts.m_bValidateOnParse) options |= XML_PARSE_DTDVALID;
    if (bFromText) options |= XML_PARSE_IGNORE_ENC;  // text is already decoded

    ParserCtxtHolder ctxt(
        xmlCreateIOParserCtxt(nullptr, nullptr, ReadInput, CloseInput, &input, XML_CHAR_ENCODING_NONE));
    if (!ctxt) {
        SetFailure(pErr, "Out of memory while starting the parser.", szUrl);
        pErr->m_lErrorCode = E_OUTOFMEMORY;
        return nullptr;
    }
    xmlCtxtUseOptions(ctxt.get(), options);
    if (!szUrl.empty() && ctxt->input) {
        if (ctxt->input->filename) xmlFree(const_cast<char*>(ctxt->input->filename));
        ctxt->input->filename = reinterpret_cast<const char*>(xmlStrdup(Xc(szUrl.c_str())));
        if (!ctxt->directory && !IsNetworkUrl(szUrl)) ctxt->directory = xmlParserGetDirectory(szUrl.c_str());
    }
    CParseState state;
    state.m_pOuter = ctxt.get();
    state.m_opts = opts;
    state.m_pHooks = pHooks;
    ctxt->_private = &state;
    // A streaming read frees what it has read. Every reference to an
    // entity then gets a copy of the entity's nodes, as for the parser's
    // own reader, so that the first reference's nodes are not the ones
    // later references copy from.
    if (pHooks) ctxt->parseMode = XML_PARSE_READER;
    ctxt->sax->startElementNs = Shield<OnStartElementNs>::Call;
    ctxt->sax->endElementNs = Shield<OnEndElementNs>::Call;
    ctxt->sax->characters = Shield<OnCharacters>::Call;
    if (ctxt->sax->ignorableWhitespace == xmlSAX2Characters)
        ctxt->sax->ignorableWhitespace = Shield<OnCharacters>::Call;
    ctxt->sax->cdataBlock = Shield<OnCdataBlock>::Call;
    ctxt->sax->comment = Shield<OnComment>::Call;
    ctxt->sax->processingInstruction = Shield<OnProcessingInstruction>::Call;
    ctxt->sax->reference = Shield<OnReference>::Call;
    ctxt->sax->getEntity = Shield<OnGetEntity>::Call;
    ctxt->sax->getParameterEntity = Shield<OnGetParameterEntity>::Call;
    ctxt->sax->entityDecl = Shield<OnEntityDecl>::Call;
    ctxt->sax->serror = Shield<OnError>::Call;

    CLoadPolicyScope policy(opts, IsNetworkUrl(szUrl));
    // Tree building reports a failed allocation outside the parser's
    // context, and only there: the scope hears of it.
    CMessageScope treeMessages;
    xmlParseDocument(ctxt.get());
    XmlDocHolder pDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    if (fd >= 0 && ChangedSince(fd, st)) {
        *pbChanged = true;
        SetFailure(pErr, ChangedWhileRead(szPath), szUrl);
        return nullptr;
    }

    auto fail = [&](const CParseErrorData& err) -> TreePtr {
        *pErr = err;
        if (pErr->m_szUrl.empty()) pErr->m_szUrl = szUrl;
        return nullptr;
    };
    if (state.m_bOutOfMemory || treeMessages.m_bOutOfMemory || ctxt->errNo == XML_ERR_NO_MEMORY) {
        CParseErrorData err;
        SetFailure(&err, "Out of memory while parsing the document.", szUrl);
        err.m_lErrorCode = E_OUTOFMEMORY;
        return fail(err);
    }
    if (state.m_bBomb) return fail(state.m_err);
    if (!state.m_szNeedsTree.empty()) {
        CParseErrorData err;
        SetFailure(&err, state.m_szNeedsTree, szUrl);
        err.m_lErrorCode = XMLSTREAM_E_NEEDSTREE;
        return fail(err);
    }
    if (pHooks && FAILED(pHooks->m_hrStop)) {
        CParseErrorData err;
        SetFailure(&err, pHooks->m_szStop.empty() ? "The streaming read stopped." : pHooks->m_szStop, szUrl);
        err.m_lErrorCode = pHooks->m_hrStop;
        return fail(err);
    }
    if (state.m_bAborted) {
        CParseErrorData err;
        SetFailure(&err, "The parser stopped on an internal failure.", szUrl);
        return fail(err);
    }
    if (opts.m_bResolveExternals && !policy.m_szFailure.empty()) {
        CParseErrorData err;
        SetFailure(&err, policy.m_szFailure + " It is referenced by '" + (szUrl.empty() ? "the XML text" : szUrl) + "'.",
                   szUrl);
        return fail(err);
    }
    if (!ctxt->wellFormed || !ctxt->nsWellFormed || !pDoc) {
        CParseErrorData err = state.m_err;
        if (!state.m_bError) SetFailure(&err, "The document is not well-formed XML.", szUrl);
        return fail(err);
    }
    if (opts.m_bValidateOnParse && state.m_bInvalid) return fail(state.m_errValid);

    // Without external resolution a DTD of the document's own still counts.
    if (opts.m_bValidateOnParse && !opts.m_bResolveExternals && pDoc->intSubset && pDoc->intSubset->children) {
        bool bDeclares = false;
        for (xmlNodePtr c = pDoc->intSubset->children; c && !bDeclares; c = c->next)
            bDeclares = c->type == XML_ELEMENT_DECL || c->type == XML_ATTRIBUTE_DECL;
        if (bDeclares) {
            CMessageScope messages;
            xmlValidCtxtPtr pValid = xmlNewValidCtxt();
            int ok = pValid ? xmlValidateDtd(pValid, pDoc.get(), pDoc->intSubset) : 0;
            if (pValid) xmlFreeValidCtxt(pValid);
            if (!ok) {
                CParseErrorData err;
                SetFailure(&err, messages.m_szFirst.empty() ? "The document does not match its DTD." : messages.m_szFirst,
                           szUrl);
                return fail(err);
            }
        }
    }

    auto spTree = std::make_shared<CTree>();
    spTree->m_aNamespaces = std::move(state.m_aNamespaces);
    if (opts.m_bValidateOnParse && opts.m_bResolveExternals && !state.m_aHints.empty()) {
        std::vector<CSchemaHint> aHints;
        std::string szBase = szUrl.empty() ? AbsolutePath(".") + "/" : szUrl;
        for (auto& [ns, loc] : state.m_aHints) {
            XmlCharHolder pAbs(xmlBuildURI(Xc(loc.c_str()), Xc(szBase.c_str())));
            CSchemaHint hint{ns, pAbs ? Sz(pAbs.get()) : loc};
            bool bSeen = false;
            for (auto& h : aHints) bSeen = bSeen || (h.m_szNamespace == hint.m_szNamespace);
            if (!bSeen) aHints.push_back(std::move(hint));
        }
        spTree->m_pDoc = std::move(pDoc);
        if (!LoadSchemas(spTree.get(), aHints, pErr)) {
            if (pErr->m_szUrl.empty()) pErr->m_szUrl = szUrl;
            return nullptr;
        }
    } else {
        spTree->m_pDoc = std::move(pDoc);
        LoadSchemas(spTree.get(), {}, pErr);
    }
    // No pass over the tree here: element order numbers, which make
    // XPath's document-order sorting cheap, are set by the first selection
    // that libxml2 evaluates and by every transformation.
    return spTree;
}

}  // namespace

TreePtr LoadTree(const std::string& szSource, bool bFromText, const CLoadOptions& opts, CParseErrorData* pErr,
                 CStreamHooks* pHooks) {
    InitLibraries();
    for (int attempt = 1;; ++attempt) {
        bool bChanged = false;
        TreePtr spTree = LoadTreeOnce(szSource, bFromText, opts, pErr, &bChanged, pHooks);
        // A streaming read has handed on what it read: it is never repeated.
        if (!bChanged || attempt == kReadAttempts || pHooks) return spTree;
    }
}

}  // namespace xmldom
