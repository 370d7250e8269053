// SqlNode.cpp - statement tree nodes and their deletion.
#include "query/SqlNode.h"

CSqlNode::CSqlNode(int32_t nType, LPCOLESTR pszText) : m_nType(nType) {
    if (pszText) {
        int i = 0;
        for (; i < SQL_MAX_TOKEN && pszText[i]; ++i) m_szText[i] = pszText[i];
        m_szText[i] = 0;
    }
}

CSqlNode::CSqlNode(const CSqlToken& token) : CSqlNode(token.m_nType, token.m_szText) {}

CSqlNode::~CSqlNode() {
    CSqlNode* pChild = m_pChild;
    CSqlNode* pNext = m_pNext;
    m_pChild = m_pNext = nullptr;
    DeleteTree(pChild);
    DeleteTree(pNext);
}

// Rotates each left (child) link into the right (next) spine before the node
// on top is freed, so no node is ever deleted with links of its own: every
// node is touched a bounded number of times and no stack grows.
void CSqlNode::DeleteTree(CSqlNode* pNode) {
    while (pNode) {
        if (CSqlNode* pChild = pNode->m_pChild) {
            pNode->m_pChild = pChild->m_pNext;
            pChild->m_pNext = pNode;
            pNode = pChild;
        } else {
            CSqlNode* pNext = pNode->m_pNext;
            pNode->m_pNext = nullptr;
            delete pNode;
            pNode = pNext;
        }
    }
}
