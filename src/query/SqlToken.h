// SqlToken.h - the tokens of the SQL dialect and their types.
//
// The statement tree (SqlNode.h) numbers its nodes with the same types, plus
// the two node-only kinds TOKEN_TABLE and TOKEN_COLUMN; later stages read
// node types by these numbers, so the values are fixed.
#pragma once

#include <comrt.h>

#include <cstdint>

enum SqlTokenType : int32_t {
    TOKEN_END = 0,       // end of the text
    TOKEN_IDENT = 1,     // bare name, or a name in "...", [...[ or `...`
    TOKEN_SELECT = 2,
    TOKEN_UPDATE = 3,
    TOKEN_FROM = 4,
    TOKEN_SET = 5,
    TOKEN_WHERE = 6,
    TOKEN_ORDER = 7,
    TOKEN_BY = 8,
    TOKEN_COMPARE = 9,   // "=", "<", ">", "<=", ">=", "<>", "!="
    TOKEN_AND = 10,
    TOKEN_OR = 11,
    TOKEN_LPAREN = 12,   // "("; as a node, a parenthesised group
    TOKEN_RPAREN = 13,
    TOKEN_ARITH = 14,    // "+", "-", "*", "/"
    TOKEN_DOT = 15,
    TOKEN_COMMA = 16,
    TOKEN_TABLE = 17,    // node only: a table reference or a column's qualifier
    TOKEN_COLUMN = 18,   // node only: a column reference
    TOKEN_STRING = 19,   // a literal in single quotes
    TOKEN_NUMBER = 20,   // decimal digits, with at most one decimal point
    // The select list's expressions and the clauses after WHERE. Numbered
    // apart from the ones above so that other additions keep their own.
    TOKEN_CONCAT = 30,   // "||"
    TOKEN_CALL = 31,     // node only: NAME(...); the child is the first TOKEN_ARG
    TOKEN_ARG = 32,      // node only: one argument as child, the next as next; text DISTINCT when written before it
    TOKEN_ITEM = 33,     // node only: a select or ORDER BY item that is an expression; child the expression
    TOKEN_GROUP = 34,    // node only: GROUP BY; the child is the first column
    TOKEN_HAVING = 35,   // node only: HAVING; the child is the condition
    TOKEN_LIMIT = 36,    // node only: LIMIT n or TOP n, text n; the child the OFFSET number
    // Node only: the predicates of a condition. Their words (NOT, LIKE, IN,
    // BETWEEN, IS, NULL, ESCAPE) are names to the lexer and are read as
    // these only where the grammar expects them (SqlPredicates.cpp). The
    // text "NOT" marks the negated form (NOT LIKE, NOT IN, NOT BETWEEN,
    // IS NOT NULL).
    TOKEN_NOT = 40,      // NOT before a condition: the condition is the child
    TOKEN_LIKE = 41,     // child the operand, next the pattern (a TOKEN_STRING), its next the ESCAPE literal
    TOKEN_IN = 42,       // child the operand, next the first TOKEN_LIST item
    TOKEN_BETWEEN = 43,  // child the operand, next two TOKEN_LIST items: the low and the high bound
    TOKEN_IS = 44,       // IS NULL: child the column
    TOKEN_LIST = 45,     // one item of a list: child the value, next the next item
};

// Room for a token's text: at most SQL_MAX_TOKEN characters and the ending 0.
// The 79th character of a name, literal or number is a lexical error.
constexpr int SQL_TEXT_SIZE = 80;
constexpr int SQL_MAX_TOKEN = 78;

// One token. Keywords and punctuation carry empty text.
struct CSqlToken {
    int32_t m_nType = TOKEN_END;
    WCHAR m_szText[SQL_TEXT_SIZE] = {};
};
