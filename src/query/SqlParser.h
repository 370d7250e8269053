// SqlParser.h - the SQL dialect's lexer and recursive-descent parser.
//
// CSqlParser turns command text into a statement tree of CSqlNode records.
// The grammar, and the quirks of the dialect that are meant to be there, are
// written down at the top of SqlParser.cpp; the lexer is in SqlLexer.cpp.
// Every failure, lexical or syntactic, is a CSqlParseError; running out of
// memory raises std::bad_alloc. The caller (CXMLQuery::Execute) turns both
// into DB_E_ERRORSINCOMMAND, the first with DescribeParseError's text as
// its error information.
#pragma once

#include "query/SqlNode.h"

#include <cstddef>
#include <exception>
#include <memory>
#include <vector>

using CSqlNodePtr = std::unique_ptr<CSqlNode>;

// Why a statement was refused.
enum SqlParseReason : int32_t {
    SQL_E_SYNTAX,        // a token the grammar does not allow in its place
    SQL_E_BADCHAR,       // a character that can begin no token
    SQL_E_UNTERMINATED,  // a quoted token without its closing character
    SQL_E_TOOLONG,       // a name, literal or number of more than SQL_MAX_TOKEN characters
    SQL_E_TOODEEP,       // parentheses nested more than SQL_MAX_DEPTH levels
    SQL_E_TOOCOMPLEX,    // one expression of the select list or HAVING with more than SQL_MAX_DEPTH operators
};

class CSqlParseError : public std::exception {
public:
    CSqlParseError(SqlParseReason eReason, size_t nOffset, const char* pszExpected = nullptr)
        : m_eReason(eReason), m_nOffset(nOffset), m_pszExpected(pszExpected) {}
    const char* what() const noexcept override;

    SqlParseReason m_eReason;
    size_t m_nOffset;  // characters from the start of the text to the offending token
    // What the grammar wanted in the token's place, as a user reads it
    // ("FROM", "a name"); null when it does not say.
    const char* m_pszExpected;
};

// The text of a refusal for the consumer: the reason, the offending token
// as written (cut after 30 characters) or the end of the statement, its
// offset, and what was expected where that is known:
//   The statement does not parse: syntax error near "FORM" at offset 12.
// pszText is the text the parser was given.
OleString DescribeParseError(LPCOLESTR pszText, const CSqlParseError& error);

// Deepest nesting of parentheses a condition may have. Each level costs
// four frames of the parser (about 350 bytes of stack in an optimised
// build, several times that in a debug or sanitizer build) and a frame of
// the later walks of the condition, so deeper statements are refused rather
// than risking the stack of the consumer's thread. No written query comes
// near this.
constexpr int SQL_MAX_DEPTH = 256;

class CSqlParser {
public:
    // The text must stay unchanged while the parser lives; null is taken as
    // the empty text. The cursor and the mark start at its first character.
    explicit CSqlParser(LPCOLESTR pszText);

    // The root of the complete statement: TOKEN_SELECT or TOKEN_UPDATE.
    CSqlNodePtr ParseStatement();

    // Fills token with the token at m_pszCur and moves m_pszCur past it. At
    // the end of the text it gives TOKEN_END and leaves m_pszCur in place.
    void NextToken(CSqlToken& token);

    // The productions; each returns the node it built (null where an
    // operand may be absent).
    CSqlNodePtr ParseSelectList();
    CSqlNodePtr ParseFrom();
    // bJoined: the table follows JOIN, so a bare ON ends its words.
    CSqlNodePtr ParseTableRef(bool bJoined = false);
    CSqlNodePtr ParseWhere();
    CSqlNodePtr ParseOrderBy();
    CSqlNodePtr ParseCondition();
    CSqlNodePtr ParseComparison();
    CSqlNodePtr ParseArith();
    CSqlNodePtr ParsePrimary();
    // bStringQualifier: the reference begins with a single-quoted literal
    // that a "." turns into the qualifier.
    // bCondition: the reference is an operand of a condition, so the words
    // that begin a predicate (LIKE, IN, BETWEEN, IS, NOT) end its words.
    CSqlNodePtr ParseColumnRef(bool bStringQualifier = false, bool bCondition = false);
    // The predicates (SqlPredicates.cpp): NOT before a condition, and the
    // LIKE, IN, BETWEEN or IS NULL that follows the operand pLeft.
    CSqlNodePtr ParseNot();
    CSqlNodePtr ParsePredicate(CSqlNodePtr pLeft);
    CSqlNodePtr ParseSet();
    CSqlNodePtr ParseAssignment();
    // The select list's expressions and the clauses after WHERE
    // (SqlSelect.cpp).
    CSqlNodePtr ParseSelectItem();
    // The clauses after the condition: GROUP BY, HAVING, ORDER BY, LIMIT,
    // chained by m_pNext as ORDER, GROUP, HAVING, LIMIT, each when written.
    CSqlNodePtr ParseTail();
    // operand { operator operand } of the operators from nLevel up (see
    // SqlSelect.cpp); pFirst, when given, is the first operand, already read.
    CSqlNodePtr ParseValue(int nLevel, CSqlNodePtr pFirst = nullptr);
    CSqlNodePtr ParseValuePrimary();
    // IDENT [ "." IDENT ], without the words after it.
    CSqlNodePtr ParseBareColumn();
    // Whether the peeked word begins a clause after WHERE (GROUP BY, LIMIT n)
    // rather than being one more word of the name before it.
    bool AtClauseWord();
    // Whether the peeked token is the bare (unquoted) word pszWord, in any
    // case; and the same for the token after it.
    bool PeekWord(const char* pszWord);
    bool PeekSecondWord(const char* pszWord);
    // The token after the peeked one, without moving.
    const CSqlToken& PeekSecond();
    int32_t PeekSecondType() { return PeekSecond().m_nType; }

    LPCOLESTR m_pszCur;   // read position
    LPCOLESTR m_pszMark;  // saved position, to back up over a string literal

private:
    // The token at m_pszCur, without moving past it.
    const CSqlToken& Peek();
    int32_t PeekType() { return Peek().m_nType; }
    // Reads the next token into m_tokRead. The productions keep no token of
    // their own, so that a level of nesting costs little stack.
    const CSqlToken& Read();
    // Reads a token that must be of type nType.
    const CSqlToken& Expect(int32_t nType);
    // Cuts one token starting at p (no blanks before it); returns the
    // position after it.
    LPCOLESTR Lex(LPCOLESTR p, CSqlToken& token) const;
    void SkipBlanks();
    template <CSqlNodePtr (CSqlParser::*pfnOperand)(), bool (*pfnIsOperator)(int32_t)>
    CSqlNodePtr ParseRightChain();
    [[noreturn]] void Fail(SqlParseReason eReason, LPCOLESTR pszAt, const char* pszExpected = nullptr) const;

    // The look-ahead of the predicates and joins (SqlPredicates.cpp): whether
    // the token after the peeked one is of type nType or the bare word
    // pszWord, and whether the words at the cursor begin NOT, a predicate,
    // or a join.
    bool SecondIs(int32_t nType, const char* pszWord = nullptr);
    bool AtNot();
    bool AtPredicate();
    bool AtJoin();
    // After FROM's tables: the ON conditions joined by AND with WHERE's
    // condition, below the WHERE node.
    void AddJoinConditions(CSqlNode* pWhere, std::vector<CSqlNodePtr>& onConditions);
    // Turns each equality between qualified columns among the AND parts of
    // an ON condition so that the table after JOIN, pszTable, is on its
    // right side, the side that makes a table joined; "=" is symmetric.
    static void OrientJoinEqualities(CSqlNode* pCondition, LPCOLESTR pszTable);

    LPCOLESTR m_pszText;
    LPCOLESTR m_pszToken = nullptr;  // where the last token read began
    // The peeked token, kept so that reading it after a peek does not cut it
    // again: m_tokPeek is the token at m_pszPeekAt and ends at m_pszPeekEnd.
    LPCOLESTR m_pszPeekAt = nullptr;
    LPCOLESTR m_pszPeekEnd = nullptr;
    CSqlToken m_tokPeek;
    CSqlToken m_tokRead;
    int m_nDepth = 0;
    CSqlToken m_tokSecond;  // the token after the peeked one, when asked for
    LPCOLESTR m_pszSecondAt = nullptr;  // where it begins
    int m_nOperators = 0;  // operators of the expression being read
    bool m_bTop = false;   // the statement began SELECT TOP n
    bool m_bInOn = false;  // parsing an ON condition: JOIN ends a column's words
};
