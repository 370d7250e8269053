// DomFirstMatch.cpp - the first node of the commonest selections, without
// evaluating the whole node set.
//
// selectSingleNode returns the first node of a selection in document order.
// libxml2 always builds the whole node set first, which costs a walk of the
// whole document even when the first element matches. Three shapes of
// query are answered here by walking the tree in document order and
// stopping at the first match:
//   //name and //prefix:name (the prefix declared in SelectionNamespaces);
//   (//*|//@*)[namespace-uri()=L and substring-before(name(),':')!=L ...]
//   with L a '...' or "..." literal or a concat() of literals.
// The walk is libxml2's own descendant axis, and every test reads the node
// as libxml2's XPath functions do, so the answer is the node libxml2 would
// put first. Anything else, including every text that libxml2 would reject
// or resolve differently (an undeclared prefix, the "xml" prefix, names
// beyond ASCII), is left to libxml2. Absolute child paths (/a/b) are read
// here too, for node lists that walk the children as they are read.
#include "DomCommon.h"

#include <libxml/xpathInternals.h>

#include <cstring>

namespace xmldom {

namespace {

bool IsXPathSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }
bool IsNameStart(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_'; }
bool IsNameChar(char ch) {
    return IsNameStart(ch) || (ch >= '0' && ch <= '9') || ch == '-' || ch == '.';
}

// A cursor over the query text.
struct CQueryCursor {
    std::string_view s;
    size_t i = 0;

    bool AtEnd() const { return i == s.size(); }
    void SkipSpace() {
        while (i < s.size() && IsXPathSpace(s[i])) ++i;
    }
    // The exact text next, after optional white space.
    bool Token(std::string_view t) {
        SkipSpace();
        if (s.substr(i, t.size()) != t) return false;
        i += t.size();
        return true;
    }
    // An ASCII NCName; nothing is consumed when there is none.
    bool NCName(std::string_view* pName) {
        if (i >= s.size() || !IsNameStart(s[i])) return false;
        size_t b = i;
        while (i < s.size() && IsNameChar(s[i])) ++i;
        *pName = s.substr(b, i - b);
        return true;
    }
    // '...' or "...".
    bool Literal(std::string* pValue) {
        SkipSpace();
        if (i >= s.size() || (s[i] != '\'' && s[i] != '"')) return false;
        size_t e = s.find(s[i], i + 1);
        if (e == std::string_view::npos) return false;
        pValue->assign(s.substr(i + 1, e - i - 1));
        i = e + 1;
        return true;
    }
    // A literal, or concat() of two or more literals.
    bool StringValue(std::string* pValue) {
        size_t save = i;
        if (Literal(pValue)) return true;
        i = save;
        if (!Token("concat") || !Token("(")) return false;
        pValue->clear();
        for (int n = 0;; ++n) {
            std::string part;
            if (!Literal(&part)) return false;
            *pValue += part;
            if (Token(")")) return n >= 1;
            if (!Token(",")) return false;
        }
    }
};

// The URI a prefix stands for in the document's selection namespaces, as
// libxml2's context would hold it: the last declaration of the prefix wins.
// False when it is not declared, or is "xml" (which libxml2 resolves itself).
bool LookupPrefix(CDocument* pDoc, std::string_view prefix, std::string* pUri) {
    if (prefix == "xml" || !pDoc) return false;
    const auto& aNs = pDoc->SelectionNamespaces();
    for (auto it = aNs.rbegin(); it != aNs.rend(); ++it) {
        if (it->first == prefix) {
            *pUri = it->second;
            return true;
        }
    }
    return false;
}

// One name test: NCName or NCName:NCName with a declared prefix.
bool ReadNameTest(CDocument* pDoc, CQueryCursor& q, CNameTest* pTest) {
    std::string_view prefix, local;
    if (!q.NCName(&local)) return false;
    pTest->m_bNamespace = false;
    if (q.i < q.s.size() && q.s[q.i] == ':') {
        ++q.i;
        prefix = local;
        if (!q.NCName(&local)) return false;
        if (!LookupPrefix(pDoc, prefix, &pTest->m_szUri)) return false;
        pTest->m_bNamespace = true;
    }
    pTest->m_szLocal.assign(local);
    return true;
}

// name() and namespace-uri() of an element or attribute, as libxml2 gives them.
std::string_view NamespaceUriOf(xmlNodePtr p) { return p->ns ? Sz(p->ns->href) : ""; }
std::string_view PrefixPartOfName(xmlNodePtr p) {
    // substring-before(name(), ':')
    if (p->name[0] == ' ') return "";
    if (p->ns && p->ns->prefix) return Sz(p->ns->prefix);
    std::string_view name = Sz(p->name);
    size_t colon = name.find(':');
    return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

// Walks the descendants of the document as libxml2's descendant axis does.
class CDescendantWalk {
public:
    explicit CDescendantWalk(xmlDocPtr pDoc) {
        m_context.doc = pDoc;
        m_context.node = reinterpret_cast<xmlNodePtr>(pDoc);
        m_parser.context = &m_context;
    }
    xmlNodePtr Next(xmlNodePtr cur) { return xmlXPathNextDescendant(&m_parser, cur); }

private:
    xmlXPathContext m_context{};
    xmlXPathParserContext m_parser{};
};

// //name or //prefix:name: the first element of that name.
bool FirstElementNamed(CDocument* pDoc, xmlDocPtr pTree, CQueryCursor q, xmlNodePtr* ppFirst) {
    q.i = 2;  // past the "//" the caller saw; no white space inside the step
    CNameTest test;
    if (!ReadNameTest(pDoc, q, &test) || !q.AtEnd()) return false;

    CDescendantWalk walk(pTree);
    for (xmlNodePtr p = walk.Next(nullptr); p; p = walk.Next(p)) {
        if (test.Matches(p)) {
            *ppFirst = p;
            return true;
        }
    }
    *ppFirst = nullptr;
    return true;
}

// (//*|//@*)[namespace-uri()=U and substring-before(name(),':')!=P ...]:
// the first element or attribute of namespace U whose prefix is none of P.
bool FirstOfNamespace(xmlDocPtr pTree, CQueryCursor q, xmlNodePtr* ppFirst) {
    if (!q.Token("(") || !q.Token("//*") || !q.Token("|") || !q.Token("//@*") || !q.Token(")") || !q.Token("[") ||
        !q.Token("namespace-uri") || !q.Token("(") || !q.Token(")") || !q.Token("="))
        return false;
    std::string szUri;
    if (!q.StringValue(&szUri)) return false;
    std::vector<std::string> aPrefixes;
    for (;;) {
        if (q.Token("]")) break;
        if (!q.Token("and") || q.AtEnd() || !IsXPathSpace(q.s[q.i])) return false;
        if (!q.Token("substring-before") || !q.Token("(") || !q.Token("name") || !q.Token("(") || !q.Token(")") ||
            !q.Token(","))
            return false;
        std::string colon;
        if (!q.Literal(&colon) || colon != ":" || !q.Token(")") || !q.Token("!=")) return false;
        std::string prefix;
        if (!q.StringValue(&prefix)) return false;
        aPrefixes.push_back(std::move(prefix));
    }
    q.SkipSpace();
    if (!q.AtEnd()) return false;

    auto matches = [&](xmlNodePtr p) {
        if (NamespaceUriOf(p) != szUri) return false;
        std::string_view prefix = PrefixPartOfName(p);
        for (const std::string& other : aPrefixes)
            if (prefix == other) return false;
        return true;
    };
    CDescendantWalk walk(pTree);
    for (xmlNodePtr p = walk.Next(nullptr); p; p = walk.Next(p)) {
        if (p->type != XML_ELEMENT_NODE) continue;
        // An element comes before its attributes, and they before its content.
        if (matches(p)) {
            *ppFirst = p;
            return true;
        }
        for (xmlAttrPtr a = p->properties; a; a = a->next) {
            if (matches(reinterpret_cast<xmlNodePtr>(a))) {
                *ppFirst = reinterpret_cast<xmlNodePtr>(a);
                return true;
            }
        }
    }
    *ppFirst = nullptr;
    return true;
}

}  // namespace

bool ParseChildPath(CDocument* pDoc, std::string_view szQuery, std::vector<CNameTest>* paSteps) {
    paSteps->clear();
    CQueryCursor q{szQuery};
    while (!q.AtEnd()) {
        if (q.s[q.i] != '/') return false;
        ++q.i;
        CNameTest test;
        if (!ReadNameTest(pDoc, q, &test)) return false;
        paSteps->push_back(std::move(test));
    }
    return !paSteps->empty();
}

bool SelectFirstMatch(CDocument* pDoc, const TreePtr& spTree, std::string_view szQuery, xmlNodePtr* ppFirst) {
    *ppFirst = nullptr;
    xmlDocPtr pTree = spTree ? spTree->m_pDoc.get() : nullptr;
    if (!pTree) return false;
    CQueryCursor q{szQuery};
    if (szQuery.size() > 2 && szQuery[0] == '/' && szQuery[1] == '/') return FirstElementNamed(pDoc, pTree, q, ppFirst);
    if (!szQuery.empty() && (szQuery[0] == '(' || IsXPathSpace(szQuery[0]))) return FirstOfNamespace(pTree, q, ppFirst);
    return false;
}

}  // namespace xmldom
