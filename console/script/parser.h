// The parser: tokens to a Program. Faults are SyntaxErrors naming the line, the column and
// what was expected.
#pragma once

#include <string_view>

#include "ast.h"
#include "lexer.h"

namespace script {

Program Parse(std::string_view source);
// One expression filling the whole text (a line typed at the prompt).
ExprPtr ParseExpression(std::string_view source);

}  // namespace script
