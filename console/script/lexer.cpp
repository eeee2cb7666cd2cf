/*
 * Turns script text into a flat list of tokens in one pass from left to right. Run looks at the
 * character at pos_ and hands over to a scanner for that form of token; the scanner notes its
 * start with Mark, moves on with Advance, which also keeps line and column, and appends to out_.
 * The order of the tests in Run decides what an ambiguous character such as _ or & begins. Text
 * that cannot form a token raises a SyntaxError, so a caller gets the whole list or nothing.
 */
#include "lexer.h"

#include <host/names.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace script {

bool SameWord(std::string_view a, std::string_view b) { return host::EqualsIgnoreCase(a, b); }

std::string Lower(std::string_view text) { return host::Lower(text); }

namespace {

// The cast matters: isalpha and its kin accept only unsigned char values and EOF, and a byte of a
// UTF-8 letter can be negative as a plain char.
bool IsWordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {
    // Editors on the Mac may start a UTF-8 file with a byte-order mark; it is not text.
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") s_.remove_prefix(3);
  }

  std::vector<Token> Run() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == ' ' || c == '\t' || c == '\r') {
        Advance();
      } else if (c == '\n') {
        Push(Tok::Newline, "\n");
        Advance();
      } else if (c == '\'' || (c == '/' && Peek(1) == '/')) {
        SkipComment();
      } else if (c == '_' && !IsWordChar(Peek(1)) && ContinuesLine()) {
        // A lone underscore before the end of the line joins it with the next one (a comment
        // may stand between them, and the script may end there).
        while (pos_ < s_.size() && s_[pos_] != '\n') Advance();
        // Passing the newline without a Push is what joins the two lines; Advance still counts it,
        // so later tokens report their true line.
        if (pos_ < s_.size()) Advance();
      } else if (IsWordStart(c)) {
        Word();
      } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                 (c == '.' && std::isdigit(static_cast<unsigned char>(Peek(1))))) {
        Number();
      } else if (c == '&' && std::strchr("hHbBoO", Peek(1)) && Peek(1) != '\0') {
        // strchr also finds the zero that ends its own string, so the test against '\0' keeps an &
        // at the very end of the text out of this branch.
        RadixNumber();
      } else if (c == '&' && (Peek(1) == 'c' || Peek(1) == 'C') && ColorDigits() != 0) {
        ColorLiteral();
      } else if (c == '"') {
        String();
      } else {
        Symbol();
      }
    }
    // Added even when the text already ends in a newline, so that the last statement is closed
    // either way; End then marks the stop.
    Push(Tok::Newline, "\n");
    Push(Tok::End, "");
    return std::move(out_);
  }

 private:
  // Past the end this gives '\0', which no digit or word test accepts, so the scanners can look
  // ahead without checking bounds first.
  char Peek(size_t ahead) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }
  void Advance() {
    if (s_[pos_] == '\n') {
      ++line_;
      col_ = 1;
    } else {
      // Columns count bytes: a two-byte UTF-8 letter moves the column by two.
      ++col_;
    }
    ++pos_;
  }
  Token Start(Tok kind) const {
    Token t;
    t.kind = kind;
    t.line = tokLine_;
    t.column = tokCol_;
    return t;
  }
  // Has to run before a scanner advances, because Start copies the marked position and not the
  // current one.
  void Mark() {
    tokLine_ = line_;
    tokCol_ = col_;
  }
  void Push(Tok kind, std::string text) {
    Mark();
    Token t = Start(kind);
    t.text = std::move(text);
    out_.push_back(std::move(t));
  }
  bool ContinuesLine() const {
    size_t p = pos_ + 1;
    while (p < s_.size() && (s_[p] == ' ' || s_[p] == '\t' || s_[p] == '\r')) ++p;
    if (p < s_.size() && s_[p] == '\'') return true;  // a comment may follow
    return p < s_.size() && s_[p] == '\n';
  }
  void SkipComment() {
    while (pos_ < s_.size() && s_[pos_] != '\n') Advance();
  }
  void Word() {
    Mark();
    size_t start = pos_;
    while (pos_ < s_.size() && IsWordChar(s_[pos_])) Advance();
    std::string word(s_.substr(start, pos_ - start));
    // Only the whole word begins a comment, so remark stays a name. The newline is left for Run,
    // which still ends the statement with it.
    if (SameWord(word, "rem")) {
      SkipComment();
      return;
    }
    Token t = Start(Tok::Word);
    t.text = std::move(word);
    out_.push_back(std::move(t));
  }
  void Number() {
    Mark();
    size_t start = pos_;
    bool isDouble = false;
    while (std::isdigit(static_cast<unsigned char>(Peek(0)))) Advance();
    // A point belongs to the number only when a digit follows: 1.5 is one Double, while 1.x gives
    // the Integer 1, the symbol . and the word x.
    if (Peek(0) == '.' && std::isdigit(static_cast<unsigned char>(Peek(1)))) {
      isDouble = true;
      Advance();
      while (std::isdigit(static_cast<unsigned char>(Peek(0)))) Advance();
    }
    // The exponent needs a digit too: 2e-3 is a Double, but 2e gives the Integer 2 and then the
    // word e.
    if ((Peek(0) == 'e' || Peek(0) == 'E') &&
        (std::isdigit(static_cast<unsigned char>(Peek(1))) ||
         ((Peek(1) == '+' || Peek(1) == '-') && std::isdigit(static_cast<unsigned char>(Peek(2)))))) {
      isDouble = true;
      Advance();
      if (Peek(0) == '+' || Peek(0) == '-') Advance();
      while (std::isdigit(static_cast<unsigned char>(Peek(0)))) Advance();
    }
    std::string text(s_.substr(start, pos_ - start));
    Token t = Start(isDouble ? Tok::Double : Tok::Integer);
    t.text = text;
    if (isDouble) {
      t.number = std::strtod(text.c_str(), nullptr);
    } else {
      // strtoull reports overflow through errno but does not clear it on success, so an earlier
      // ERANGE would be taken for this number's. The largest decimal accepted is
      // 9223372036854775807.
      errno = 0;
      unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
      if (errno == ERANGE || v > static_cast<unsigned long long>(INT64_MAX))
        throw SyntaxError(t.line, t.column, "number " + text + " is too large");
      t.integer = static_cast<int64_t>(v);
    }
    out_.push_back(std::move(t));
  }
  void RadixNumber() {
    Mark();
    char r = static_cast<char>(std::tolower(static_cast<unsigned char>(Peek(1))));
    int base = r == 'h' ? 16 : r == 'b' ? 2 : 8;
    Advance();
    Advance();
    size_t start = pos_;
    // Each character is read as a hex digit and must be below the base: &b102 takes 10, which is
    // 2, and leaves the last 2 to begin a token of its own.
    while (pos_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[pos_])) &&
           std::strtol(std::string(1, s_[pos_]).c_str(), nullptr, 16) < base)
      Advance();
    Token t = Start(Tok::Integer);
    if (pos_ == start) throw SyntaxError(t.line, t.column, std::string("expected digits after &") + r);
    std::string digits(s_.substr(start, pos_ - start));
    errno = 0;
    unsigned long long v = std::strtoull(digits.c_str(), nullptr, base);
    if (errno == ERANGE)
      throw SyntaxError(t.line, t.column, "number &" + std::string(1, r) + digits + " is too large");
    t.text = "&" + std::string(1, r) + digits;
    // All 64 bits may be used here, so &hFFFFFFFFFFFFFFFF becomes -1, where a decimal number stops
    // at INT64_MAX.
    t.integer = static_cast<int64_t>(v);
    t.hexLiteral = true;
    out_.push_back(std::move(t));
  }
  // &cRRGGBB or &cRRGGBBAA: a Color. Six or eight hex digits and no more word after them;
  // anything else after & is the text operator ("s &count").
  size_t ColorDigits() const {
    size_t n = 0;
    while (std::isxdigit(static_cast<unsigned char>(Peek(2 + n)))) ++n;
    if (IsWordChar(Peek(2 + n)) || (n != 6 && n != 8)) return 0;
    return n;
  }
  void ColorLiteral() {
    Mark();
    size_t n = ColorDigits();
    Token t = Start(Tok::Integer);
    std::string digits(s_.substr(pos_ + 2, n));
    for (size_t i = 0; i < n + 2; ++i) Advance();
    t.text = "&c" + digits;
    // The digits are read as one number, so &c000010 and &c00000010 both give 16; only the text
    // still tells six digits from eight.
    t.integer = static_cast<int64_t>(std::strtoull(digits.c_str(), nullptr, 16));
    t.colorLiteral = true;
    out_.push_back(std::move(t));
  }
  void String() {
    Mark();
    // Made before the opening quote is passed, so an unclosed string is reported where it begins.
    Token t = Start(Tok::String);
    Advance();
    std::string text;
    for (;;) {
      if (pos_ >= s_.size() || s_[pos_] == '\n')
        throw SyntaxError(t.line, t.column, "expected a closing \" before the end of the line");
      if (s_[pos_] == '"') {
        if (Peek(1) == '"') {  // "" stands for one quote
          text += '"';
          Advance();
          Advance();
          continue;
        }
        Advance();
        break;
      }
      text += s_[pos_];
      Advance();
    }
    t.text = std::move(text);
    out_.push_back(std::move(t));
  }
  void Symbol() {
    Mark();
    static const char* const kTwo[] = {"<>", "<=", ">=", "=<", "=>"};
    Token t = Start(Tok::Symbol);
    // Pairs are tried before single characters, or <= would come out as < and then =. The
    // spellings =< and => are stored as <= and >=, so the parser meets one form of each.
    for (const char* two : kTwo) {
      if (Peek(0) == two[0] && Peek(1) == two[1]) {
        t.text = two;
        if (t.text == "=<") t.text = "<=";
        if (t.text == "=>") t.text = ">=";
        Advance();
        Advance();
        out_.push_back(std::move(t));
        return;
      }
    }
    char c = Peek(0);
    if (!std::strchr("+-*/\\^=<>(),.&:#", c))
      throw SyntaxError(t.line, t.column, std::string("unexpected character '") + c + "'");
    t.text = std::string(1, c);
    Advance();
    out_.push_back(std::move(t));
  }

  std::string_view s_;
  size_t pos_ = 0;
  int line_ = 1, col_ = 1;
  int tokLine_ = 1, tokCol_ = 1;
  std::vector<Token> out_;
};

}  // namespace

std::vector<Token> Tokenize(std::string_view source) { return Lexer(source).Run(); }

}  // namespace script
