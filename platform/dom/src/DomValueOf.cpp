// DomValueOf.cpp - xsl:value-of for the simplest selections, without XPath.
//
// Most value-of instructions select a child element or an attribute by
// name, the context node, or its generate-id(). libxslt evaluates each
// through the XPath machine: a node set is built, the string value copied
// out of the tree and freed again, for every value of every row. For these
// forms the server takes the value straight from the tree, with
// XPath's meaning to the letter:
//   NAME       the string value of the first child element with that local
//              name and no namespace (an unprefixed name test);
//   @NAME      the value of the attribute with that name and no namespace;
//   .          the string value of the context node;
//   $V/NAME, $V/@NAME   the same of the node variable V holds;
//   generate-id(.) and generate-id()   the server's own id of the node.
// Any other selection, or a context node the forms do not cover, goes to
// libxslt's own value-of.
#include "DomValueOf.h"

#include "DomCommon.h"
#include "DomDiagnostics.h"

#include <libxslt/transform.h>
#include <libxslt/variables.h>
#include <libxslt/xsltInternals.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

namespace xmldom {

namespace {

// The name of an unprefixed name test: letters, digits and . _ - (and any
// non-ASCII character, which libxslt's compiler has already judged), not
// starting with a digit, '.' or '-'. Operators are all ASCII, so such a
// selection that compiled is a single name step.
bool IsPlainName(const xmlChar* p) {
    if (!p || !*p) return false;
    auto first = [](xmlChar c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; };
    if (!first(*p)) return false;
    for (++p; *p; ++p)
        if (!first(*p) && !(*p >= '0' && *p <= '9') && *p != '.' && *p != '-') return false;
    return true;
}

// The string value of an element or attribute: its one text child read in
// place, or else the whole content, which the caller frees.
const xmlChar* StringValue(xmlNodePtr p, xmlChar** ppOwned) {
    xmlNodePtr c = p->children;
    if (!c) return nullptr;
    if (!c->next && (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE)) return c->content;
    *ppOwned = xmlNodeGetContent(p);
    return *ppOwned;
}

void CopyOut(xsltTransformContextPtr ctxt, const xmlChar* value, xsltElemPreCompPtr comp) {
    if (value && *value)
        xsltCopyTextString(ctxt, ctxt->insert, value, reinterpret_cast<xsltStylePreCompPtr>(comp)->noescape);
}

void WriteValue(xsltTransformContextPtr ctxt, xmlNodePtr p, xsltElemPreCompPtr comp) {
    xmlChar* pOwned = nullptr;
    const xmlChar* value = p ? StringValue(p, &pOwned) : nullptr;
    CopyOut(ctxt, value, comp);
    if (pOwned) xmlFree(pOwned);
}

const xmlChar* SelectText(xsltElemPreCompPtr comp) { return reinterpret_cast<xsltStylePreCompPtr>(comp)->select; }

void SelfValueOf(xsltTransformContextPtr ctxt, xmlNodePtr node, xmlNodePtr inst, xsltElemPreCompPtr comp) {
    if (!node || (node->type != XML_ELEMENT_NODE && node->type != XML_ATTRIBUTE_NODE))
        return xsltValueOf(ctxt, node, inst, comp);
    WriteValue(ctxt, node, comp);
}

void IdValueOf(xsltTransformContextPtr ctxt, xmlNodePtr node, xmlNodePtr inst, xsltElemPreCompPtr comp) {
    if (!node) return xsltValueOf(ctxt, node, inst, comp);
    char sz[kNodeIdSize];
    FormatNodeId(node, sz);
    CopyOut(ctxt, Xc(sz), comp);
}

// The step of "$NAME/STEP" after its slash.
const xmlChar* StepAfterVariable(const xmlChar* select) {
    return Xc(std::strchr(Sz(select), '/') + 1);
}

// The child (or, for "@NAME", the attribute) a step names, of one node.
xmlNodePtr Step(xmlNodePtr node, const xmlChar* step) {
    if (node->type != XML_ELEMENT_NODE && node->type != XML_DOCUMENT_NODE) return nullptr;
    if (step[0] == '@') {
        if (node->type != XML_ELEMENT_NODE) return nullptr;
        xmlAttrPtr a = node->properties;
        while (a && !(!a->ns && xmlStrEqual(a->name, step + 1))) a = a->next;
        return reinterpret_cast<xmlNodePtr>(a);
    }
    xmlNodePtr c = node->children;
    while (c && !(c->type == XML_ELEMENT_NODE && !c->ns && xmlStrEqual(c->name, step))) c = c->next;
    return c;
}

// "NAME" and "@NAME" on an element (or, for a child, the document).
void StepValueOf(xsltTransformContextPtr ctxt, xmlNodePtr node, xmlNodePtr inst, xsltElemPreCompPtr comp) {
    if (!node || (node->type != XML_ELEMENT_NODE && node->type != XML_DOCUMENT_NODE))
        return xsltValueOf(ctxt, node, inst, comp);
    WriteValue(ctxt, Step(node, SelectText(comp)), comp);
}

// "$NAME/NAME" and "$NAME/@NAME" on a variable that holds one node (or
// none); the variable's other values, and a missing variable, are
// libxslt's to handle.
void VariableValueOf(xsltTransformContextPtr ctxt, xmlNodePtr node, xmlNodePtr inst, xsltElemPreCompPtr comp) {
    const xmlChar* select = SelectText(comp);
    const xmlChar* step = StepAfterVariable(select);
    const xmlChar* name = xmlDictLookup(ctxt->dict, select + 1, static_cast<int>(step - select) - 2);
    xmlXPathObjectPtr value = name ? xsltVariableLookup(ctxt, name, nullptr) : nullptr;
    if (!value || value->type != XPATH_NODESET || (value->nodesetval && value->nodesetval->nodeNr > 1)) {
        if (value) xmlXPathFreeObject(value);
        return xsltValueOf(ctxt, node, inst, comp);
    }
    xmlNodePtr target = nullptr;
    if (value->nodesetval && value->nodesetval->nodeNr == 1) target = value->nodesetval->nodeTab[0];
    if (target && target->type == XML_NAMESPACE_DECL) {
        xmlXPathFreeObject(value);
        return xsltValueOf(ctxt, node, inst, comp);
    }
    WriteValue(ctxt, target ? Step(target, step) : nullptr, comp);
    xmlXPathFreeObject(value);
}

bool IsVariableStep(const xmlChar* select) {
    if (select[0] != '$') return false;
    const char* pszSlash = std::strchr(Sz(select), '/');
    if (!pszSlash) return false;
    std::string szName(Sz(select) + 1, pszSlash);
    const xmlChar* step = Xc(pszSlash + 1);
    return IsPlainName(Xc(szName.c_str())) && (step[0] == '@' ? IsPlainName(step + 1) : IsPlainName(step));
}

xsltTransformFunction QuickFormOf(const xmlChar* select) {
    if (!select) return nullptr;
    const char* psz = Sz(select);
    if (IsVariableStep(select)) return VariableValueOf;
    if (!std::strcmp(psz, ".")) return SelfValueOf;
    if (!std::strcmp(psz, "generate-id(.)") || !std::strcmp(psz, "generate-id()")) return IdValueOf;
    if ((psz[0] == '@' && IsPlainName(select + 1)) || IsPlainName(select)) return StepValueOf;
    return nullptr;
}

}  // namespace

namespace {
// The mark of a batch document, in its _private.
char g_chStreamBatch;
}  // namespace

void MarkStreamBatch(xmlDocPtr pDoc) { pDoc->_private = &g_chStreamBatch; }

void FormatNodeId(xmlNodePtr pNode, char (&sz)[kNodeIdSize]) {
    if (!pNode) {
        sz[0] = '\0';
    } else if (pNode->type == XML_ELEMENT_NODE && pNode->doc && pNode->doc->_private == &g_chStreamBatch) {
        std::snprintf(sz, sizeof sz, "id%" PRIxPTR, reinterpret_cast<uintptr_t>(pNode->psvi));
    } else if (pNode->type == XML_NAMESPACE_DECL) {
        auto* pNs = reinterpret_cast<xmlNsPtr>(pNode);
        std::snprintf(sz, sizeof sz, "ns%" PRIxPTR "_%.32s", reinterpret_cast<uintptr_t>(pNs->next),
                      pNs->prefix ? Sz(pNs->prefix) : "");
    } else if (pNode->type == XML_ELEMENT_NODE && reinterpret_cast<ptrdiff_t>(pNode->content) < 0) {
        // xmlXPathOrderDocElems keeps the number, negated, in the content.
        std::snprintf(sz, sizeof sz, "id%" PRIxPTR,
                      static_cast<uintptr_t>(-reinterpret_cast<ptrdiff_t>(pNode->content)));
    } else {
        std::snprintf(sz, sizeof sz, "nd%" PRIxPTR, reinterpret_cast<uintptr_t>(pNode));
    }
}

void UseQuickValueOf(xsltStylesheetPtr pStyle) {
    for (; pStyle; pStyle = pStyle->next) {
        for (xsltElemPreCompPtr p = pStyle->preComps; p; p = p->next) {
            auto* pComp = reinterpret_cast<xsltStylePreCompPtr>(p);
            if (p->type != XSLT_FUNC_VALUEOF || p->func != xsltValueOf || !pComp->comp) continue;
            xsltTransformFunction pfn = QuickFormOf(pComp->select);
            if (pfn) p->func = pfn;
            if (FastPathLogOn()) NoteFastPath("value-of", pfn != nullptr, pComp->select ? Sz(pComp->select) : "");
        }
        UseQuickValueOf(pStyle->imports);
    }
}

}  // namespace xmldom
