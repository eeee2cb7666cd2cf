// Tokens of the script language. Keywords are not told apart from names here: the parser
// compares words case-insensitively, as the host's language does.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace script {

enum class Tok { Word, Integer, Double, String, Symbol, Newline, End };

struct Token {
  Tok kind = Tok::End;
  std::string text;     // the word, the symbol, or the string's contents
  int64_t integer = 0;  // Tok::Integer
  bool hexLiteral = false;
  bool colorLiteral = false;  // &cRRGGBB
  double number = 0;          // Tok::Double
  int line = 1, column = 1;
};

// A fault in the script text: where, and what was expected.
class SyntaxError : public std::runtime_error {
 public:
  SyntaxError(int line, int column, const std::string& message, bool incomplete = false)
      : std::runtime_error(message), line(line), column(column), incomplete(incomplete) {}
  int line, column;
  // The script ended inside a block or a continued line: more text could complete it.
  bool incomplete;
};

std::vector<Token> Tokenize(std::string_view source);

bool SameWord(std::string_view a, std::string_view b);  // ASCII case-insensitive
std::string Lower(std::string_view text);

}  // namespace script
