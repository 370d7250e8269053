// Statements.h - cutting shell input into statements.
//
// A statement ends at a ";" outside quotes. The quotes are the dialect's:
// '...' for literals, "...", `...` and [...[ for names (a name opened by "["
// closes at the next "[", as the provider's lexer reads it). There are no
// escapes and no comments, so a ";" inside any quote belongs to the text.
// The ";" itself is not part of the dialect and is not sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwell {

class StatementBuffer {
public:
    // Adds one line of input (without its line end).
    void AddLine(std::string_view line);
    // The next complete statement, without its ";" and surrounding blanks;
    // empty statements (";;") are skipped.
    std::optional<std::string> Next();
    // What is left after the last ";", without surrounding blanks; at the end
    // of the input this is run as a statement of its own.
    std::string TakeRest();
    // True when nothing but blanks waits for a ";".
    bool Empty() const;

private:
    std::string m_text;
};

// The statement without a trailing ";" (outside quotes) and blanks around it.
std::string StripStatementEnd(std::string_view sql);

// Blanks (code 1 to 32, as the provider's lexer counts them) removed at both ends.
std::string TrimBlanks(std::string_view text);

}  // namespace tarnwell
