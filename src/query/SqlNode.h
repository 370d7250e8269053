// SqlNode.h - one node of the statement tree.
//
// The tree is binary: m_pChild is a node's first child or left operand,
// m_pNext its next sibling or right operand. Lists (select items, tables,
// words after a name) run along m_pNext or m_pChild, and a chain of AND/OR
// or of arithmetic operators runs along m_pNext, so a long statement makes a
// long spine: code that walks a tree loops along the spine instead of
// recursing on it. Deleting a node deletes its child and its next sibling,
// without recursion.
#pragma once

#include "query/SqlToken.h"

class CSqlNode {
public:
    int32_t m_nType;
    CSqlNode* m_pChild = nullptr;
    CSqlNode* m_pNext = nullptr;
    WCHAR m_szText[SQL_TEXT_SIZE] = {};

    // A node of the given type with a copy of pszText (null for none), cut
    // to SQL_MAX_TOKEN characters.
    explicit CSqlNode(int32_t nType, LPCOLESTR pszText = nullptr);
    // A node with the token's type and text.
    explicit CSqlNode(const CSqlToken& token);
    ~CSqlNode();

    CSqlNode(const CSqlNode&) = delete;
    CSqlNode& operator=(const CSqlNode&) = delete;

    // Deletes a whole tree in time linear in its size and constant stack.
    static void DeleteTree(CSqlNode* pNode);
};
