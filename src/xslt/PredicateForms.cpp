// PredicateForms.cpp - NOT, LIKE, IN, BETWEEN and IS NULL as XPath 1.0 tests.
//
// A missing child or attribute is NULL, and a predicate over NULL is
// neither true nor false: neither "x LIKE 'a%'" nor "x NOT LIKE 'a%'" holds
// for a row without x. XPath's comparisons already answer so for an empty
// node-set (every comparison with it is false, "!=" included), so a
// negation is written by pushing it inwards: NOT over a comparison is the
// opposite comparison, over AND and OR the other one with each operand
// negated, over a predicate the predicate's negated form. Only a term that
// is no condition at all (a bare column, a literal) is negated with not().
//
// LIKE has no XPath counterpart. The pattern is cut at its "%" into
// pieces: the first must begin the text, the last must end it, and those
// between must follow in order in what lies between them, each found at its
// first occurrence (the first occurrence leaves the most text for the
// pieces after it, so no later occurrence could succeed where it fails).
// A "_" is any one character: in the first and the last piece its place is
// fixed, so the literal runs around it are tested at their positions; the
// parser refuses a "_" in a piece between two "%", which text search cannot
// place. The text must be at least as long as all pieces together, so the
// first and the last piece cannot overlap.
#include "xslt/Stylesheet.h"

#include "common/XPathLiteral.h"

using namespace xslt;

namespace {

// One piece of a LIKE pattern between "%": its characters, and which of
// them stand for any one character.
struct CLikePiece {
    OleString m_text;
    std::vector<bool> m_any;
    bool HasAny() const {
        for (bool b : m_any)
            if (b) return true;
        return false;
    }
};

std::vector<CLikePiece> SplitPattern(LPCOLESTR pszPattern, OLECHAR chEscape) {
    std::vector<CLikePiece> pieces(1);
    for (LPCOLESTR p = pszPattern ? pszPattern : OLESTR(""); *p; ++p) {
        if (chEscape && *p == chEscape && p[1]) {
            ++p;
            pieces.back().m_text.push_back(*p);
            pieces.back().m_any.push_back(false);
        } else if (*p == OLECHR('%')) {
            pieces.emplace_back();
        } else {
            pieces.back().m_text.push_back(*p);
            pieces.back().m_any.push_back(*p == OLECHR('_'));
        }
    }
    return pieces;
}

void AppendLiteral(CText& t, OleStringView text) { AppendEscaped(t, XPathLiteral(text).c_str(), OLECHR('"')); }

void AppendAnd(CText& t, bool& bFirst) {
    if (!bFirst) t.append(OLESTR(" and "));
    bFirst = false;
}

// The tests that the literal runs of a piece stand at their places: from
// the start of the text (bFromEnd false) or ending at its end.
void AppendPieceAt(const CLikePiece& piece, const CText& strSubject, bool bFromEnd, CText& t, bool& bFirst) {
    const LONG cch = static_cast<LONG>(piece.m_text.size());
    for (LONG i = 0; i < cch;) {
        if (piece.m_any[i]) {
            ++i;
            continue;
        }
        LONG iEnd = i;
        while (iEnd < cch && !piece.m_any[iEnd]) ++iEnd;
        AppendAnd(t, bFirst);
        t.append(OLESTR("substring("));
        t.append(strSubject);
        t.append(OLESTR(", "));
        if (bFromEnd) {
            t.append(OLESTR("string-length("));
            t.append(strSubject);
            t.push_back(OLECHR(')'));
            LONG nBack = cch - 1 - i;
            if (nBack) {
                t.append(OLESTR(" - "));
                AppendNumber(t, nBack);
            }
        } else {
            AppendNumber(t, i + 1);
        }
        t.append(OLESTR(", "));
        AppendNumber(t, iEnd - i);
        t.append(OLESTR(") = "));
        AppendLiteral(t, OleStringView(piece.m_text).substr(i, iEnd - i));
        i = iEnd;
    }
}

// The test that strSubject, as text, matches the pattern.
void AppendLikeMatch(const CBoundExpr& expr, const CText& strSubject, CText& t) {
    const std::vector<CLikePiece> pieces = SplitPattern(expr.m_bstrText, expr.m_chEscape);
    const CLikePiece& first = pieces.front();
    bool bFirst = true;
    if (pieces.size() == 1) {
        if (!first.HasAny()) {
            t.append(strSubject);
            t.append(OLESTR(" = "));
            AppendLiteral(t, first.m_text);
            return;
        }
        t.append(OLESTR("string-length("));
        t.append(strSubject);
        t.append(OLESTR(") = "));
        AppendNumber(t, static_cast<LONG>(first.m_text.size()));
        bFirst = false;
        AppendPieceAt(first, strSubject, false, t, bFirst);
        return;
    }
    const CLikePiece& last = pieces.back();
    size_t cchAll = 0;
    for (const CLikePiece& piece : pieces) cchAll += piece.m_text.size();
    if (cchAll) {
        AppendAnd(t, bFirst);
        t.append(OLESTR("string-length("));
        t.append(strSubject);
        t.append(OLESTR(") &gt;= "));
        AppendNumber(t, static_cast<LONG>(cchAll));
    }
    if (!first.m_text.empty()) {
        if (first.HasAny()) {
            AppendPieceAt(first, strSubject, false, t, bFirst);
        } else {
            AppendAnd(t, bFirst);
            t.append(OLESTR("starts-with("));
            t.append(strSubject);
            t.append(OLESTR(", "));
            AppendLiteral(t, first.m_text);
            t.push_back(OLECHR(')'));
        }
    }
    if (!last.m_text.empty()) AppendPieceAt(last, strSubject, true, t, bFirst);
    // The text between the first and the last piece, then what is left of
    // it after each middle piece's first occurrence.
    CText strRest;
    if (first.m_text.empty() && last.m_text.empty()) {
        strRest = strSubject;
    } else {
        strRest.append(OLESTR("substring("));
        strRest.append(strSubject);
        strRest.append(OLESTR(", "));
        AppendNumber(strRest, static_cast<LONG>(first.m_text.size()) + 1);
        strRest.append(OLESTR(", string-length("));
        strRest.append(strSubject);
        strRest.append(OLESTR(") - "));
        AppendNumber(strRest, static_cast<LONG>(first.m_text.size() + last.m_text.size()));
        strRest.push_back(OLECHR(')'));
    }
    for (size_t i = 1; i + 1 < pieces.size(); ++i) {
        if (pieces[i].m_text.empty()) continue;
        AppendAnd(t, bFirst);
        t.append(OLESTR("contains("));
        t.append(strRest);
        t.append(OLESTR(", "));
        AppendLiteral(t, pieces[i].m_text);
        t.push_back(OLECHR(')'));
        CText strAfter = OLESTR("substring-after(");
        strAfter.append(strRest);
        strAfter.append(OLESTR(", "));
        AppendLiteral(strAfter, pieces[i].m_text);
        strAfter.push_back(OLECHR(')'));
        strRest = std::move(strAfter);
    }
    if (bFirst) t.append(OLESTR("true()"));
}

bool IsPredicate(CBoundExpr::Kind eKind) {
    return eKind == CBoundExpr::Not || eKind == CBoundExpr::Like || eKind == CBoundExpr::In ||
           eKind == CBoundExpr::Between || eKind == CBoundExpr::IsNull;
}

// A column that may be missing from a row (every one but rowid).
bool MayBeMissing(const CBoundExpr& expr, const std::vector<CBoundColumn>& columns) {
    return expr.m_eKind == CBoundExpr::Column && !columns[expr.m_iColumn].IsRowid();
}

constexpr CompareOp kOpposite[] = {CompareOp::NotEqual, CompareOp::GreaterEqual, CompareOp::LessEqual,
                                   CompareOp::Greater,  CompareOp::Less,         CompareOp::Equal};

// Any condition, or with bNegated its negation, as one term.
void AppendTerm(const CBoundExpr& expr, const std::vector<CBoundColumn>& columns, LPCOLESTR pszCurrent, bool bNegated,
                CText& t) {
    if (IsPredicate(expr.m_eKind)) {
        AppendPredicate(expr, columns, pszCurrent, bNegated, t);
        return;
    }
    if (!bNegated) {
        AppendCondition(expr, columns, pszCurrent, t);
        return;
    }
    switch (expr.m_eKind) {
    case CBoundExpr::Compare: {
        CBoundExpr opposite = expr;
        opposite.m_eCompare = kOpposite[static_cast<int>(expr.m_eCompare)];
        AppendCondition(opposite, columns, pszCurrent, t);
        return;
    }
    case CBoundExpr::And:
    case CBoundExpr::Or:
        t.push_back(OLECHR('('));
        for (size_t i = 0; i < expr.m_operands.size(); ++i) {
            if (i) t.append(expr.m_eKind == CBoundExpr::And ? OLESTR(" or ") : OLESTR(" and "));
            AppendTerm(expr.m_operands[i], columns, pszCurrent, true, t);
        }
        t.push_back(OLECHR(')'));
        return;
    case CBoundExpr::Group:
        t.push_back(OLECHR('('));
        AppendTerm(expr.m_operands[0], columns, pszCurrent, true, t);
        t.push_back(OLECHR(')'));
        return;
    default:
        t.append(OLESTR("not("));
        AppendCondition(expr, columns, pszCurrent, t);
        t.push_back(OLECHR(')'));
        return;
    }
}

}  // namespace

namespace xslt {

void AppendPredicate(const CBoundExpr& expr, const std::vector<CBoundColumn>& columns, LPCOLESTR pszCurrent,
                     bool bNegated, CText& t) {
    if (expr.m_eKind == CBoundExpr::Not) {
        AppendTerm(expr.m_operands[0], columns, pszCurrent, !bNegated, t);
        return;
    }
    const bool bFalse = bNegated != expr.m_bNegated;  // the test is that the predicate is false
    const CBoundExpr& subject = expr.m_operands[0];
    CText strSubject;
    AppendCondition(subject, columns, pszCurrent, strSubject);
    switch (expr.m_eKind) {
    case CBoundExpr::Like: {
        const bool bGuard = MayBeMissing(subject, columns);
        t.push_back(OLECHR('('));
        if (bGuard) {
            t.append(strSubject);
            t.append(OLESTR(" and "));
        }
        t.append(bFalse ? OLESTR("not(") : OLESTR("("));
        AppendLikeMatch(expr, strSubject, t);
        t.append(OLESTR("))"));
        return;
    }
    case CBoundExpr::In:
        t.push_back(OLECHR('('));
        for (size_t i = 1; i < expr.m_operands.size(); ++i) {
            if (i > 1) t.append(bFalse ? OLESTR(" and ") : OLESTR(" or "));
            t.append(strSubject);
            t.append(bFalse ? OLESTR(" != ") : OLESTR(" = "));
            AppendCondition(expr.m_operands[i], columns, pszCurrent, t);
        }
        t.push_back(OLECHR(')'));
        return;
    case CBoundExpr::Between:
        t.push_back(OLECHR('('));
        t.append(strSubject);
        t.append(bFalse ? OLESTR(" &lt; ") : OLESTR(" &gt;= "));
        AppendCondition(expr.m_operands[1], columns, pszCurrent, t);
        t.append(bFalse ? OLESTR(" or ") : OLESTR(" and "));
        t.append(strSubject);
        t.append(bFalse ? OLESTR(" &gt; ") : OLESTR(" &lt;= "));
        AppendCondition(expr.m_operands[2], columns, pszCurrent, t);
        t.push_back(OLECHR(')'));
        return;
    default:  // IsNull: true for a missing column, never for rowid
        if (!MayBeMissing(subject, columns)) {
            t.append(bFalse ? OLESTR("true()") : OLESTR("false()"));
            return;
        }
        t.append(bFalse ? OLESTR("boolean(") : OLESTR("not("));
        t.append(strSubject);
        t.push_back(OLECHR(')'));
        return;
    }
}

}  // namespace xslt
