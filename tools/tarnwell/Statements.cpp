// Statements.cpp - the statement splitter of the shell.
#include "Statements.h"

namespace tarnwell {

namespace {

// Collects input lines in one text and cuts it at each ";" that stands outside quotes. FindEnd
// makes that decision for both the buffer and StripStatementEnd, so they agree on where a
// statement ends. Next must be called until it returns nothing, then TakeRest gives what is left
// and empties the buffer.
bool IsBlank(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    // NUL is not a blank, so it survives trimming and the shell can refuse it.
    return u >= 1 && u <= 32;
}

// Position of the first ";" outside quotes, or npos.
size_t FindEnd(std::string_view text) {
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Only the character that opened a quote closes it: 'a;b'; ends at position 5, not 2. An
        // unclosed quote hides each later ";".
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
            quote = c;
        } else if (c == ';') {
            return i;
        }
    }
    return std::string_view::npos;
}

}  // namespace

std::string TrimBlanks(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b])) ++b;
    while (e > b && IsBlank(text[e - 1])) --e;
    return std::string(text.substr(b, e - b));
}

void StatementBuffer::AddLine(std::string_view line) {
    // The line end is put back, so words on neighbouring lines stay apart and quoted text keeps
    // its breaks.
    if (!m_text.empty()) m_text += '\n';
    m_text += line;
}

std::optional<std::string> StatementBuffer::Next() {
    for (;;) {
        size_t end = FindEnd(m_text);
        if (end == std::string::npos) return std::nullopt;
        std::string statement = TrimBlanks(std::string_view(m_text).substr(0, end));
        m_text.erase(0, end + 1);
        if (!statement.empty()) return statement;
    }
}

std::string StatementBuffer::TakeRest() {
    std::string rest = TrimBlanks(m_text);
    m_text.clear();
    return rest;
}

bool StatementBuffer::Empty() const { return TrimBlanks(m_text).empty(); }

std::string StripStatementEnd(std::string_view sql) {
    std::string text = TrimBlanks(sql);
    size_t end = FindEnd(text);
    // Text such as "a;b" is left whole, because more than blanks follows its first ";".
    if (end != std::string::npos && TrimBlanks(std::string_view(text).substr(end + 1)).empty())
        text = TrimBlanks(std::string_view(text).substr(0, end));
    return text;
}

}  // namespace tarnwell
