// The parser: tokens to a Program. Faults are SyntaxErrors naming the line, the column and
// what was expected.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast.h"
#include "lexer.h"

namespace script {

// What #If asks of the place a script runs: the console counts as a 32-bit Intel Mac.
struct Targets {
  bool debugBuild = true;  // false in a built application
};

Program Parse(std::string_view source, const Targets& targets = {});
// One expression filling the whole text (a line typed at the prompt).
ExprPtr ParseExpression(std::string_view source);

// The names #If knows, with their values for `targets`.
std::vector<std::pair<std::string, bool>> TargetConstants(const Targets& targets);

}  // namespace script
