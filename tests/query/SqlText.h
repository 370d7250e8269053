// SqlText.h - helpers shared by the front-end tests: UTF-8 to UTF-16 for
// readable case tables, and compact printers for tokens and trees.
#pragma once

#include "query/SqlParser.h"

#include <support/Text.h>

#include <string>

// Widens UTF-8 test text to UTF-16, surrogate pairs included.
inline std::u16string Wide(const std::string& s) { return testsupport::Utf16(s); }
// Narrows UTF-16 text to UTF-8 for messages and expected strings.
inline std::string Narrow(const char16_t* psz) { return testsupport::Utf8(psz); }

// Short name of a token or node type, as used in the expected strings.
const char* TypeName(int32_t nType);

// A tree as NAME[:text][(child, next)], "~" for a missing link. The
// parentheses appear only when the node has a child or a next.
std::string PrintTree(const CSqlNode* pNode);

// Tokens of the text up to the end, as NAME or NAME'text' joined by blanks;
// a lexical error ends the list with !REASON@offset.
std::string PrintTokens(const std::u16string& text);

const char* ReasonName(SqlParseReason eReason);
