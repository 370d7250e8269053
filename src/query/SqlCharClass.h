// SqlCharClass.h - the character classes of the SQL lexer.
#pragma once

#include <comrt.h>

// True for a character that may stand in a bare name: a letter or digit of
// any script (by Unicode's classification, the same in every locale), "_"
// or ":".
bool IsSqlNameChar(WCHAR c);

// True when pszText is the word pszWord (written in capitals), ignoring the
// case of ASCII letters only. Used for the keywords and for the words the
// later stages recognise by their text: HINT, AS, DESC.
bool SqlWordEquals(LPCOLESTR pszText, const char* pszWord);
