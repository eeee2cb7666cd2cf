// Conditional compilation on a script's tokens: the lines of the #If branches not taken are
// dropped (their newlines kept, so lines keep their numbers).
#pragma once

#include <vector>

#include "lexer.h"
#include "parser.h"

namespace script {

std::vector<Token> Preprocess(std::vector<Token> in, const Targets& targets);

}  // namespace script
