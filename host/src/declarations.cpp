// Declarations as the host's language writes them, and the boundary types they name.
#include <cctype>
#include <cstring>

#include "internal.h"

namespace host {

namespace {

struct Tokens {
  std::vector<std::string> items;
  size_t at = 0;
  bool End() const { return at >= items.size(); }
  // Past the end this answers a shared empty string, so a caller can compare with "(" or ask
  // IsIdentifier without testing End first.
  const std::string& Peek() const {
    static const std::string none;
    return End() ? none : items[at];
  }
  // A word that does not match leaves the position alone, so alternatives can be tried one after
  // another.
  bool Accept(std::string_view word) {
    if (!End() && EqualsIgnoreCase(items[at], word)) {
      ++at;
      return true;
    }
    return false;
  }
};

// The dot belongs to a word, so a qualified name such as "Foo.Bar" stays one token. The cast keeps
// isalnum defined for bytes above 127 where char is signed.
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

std::optional<Tokens> Tokenize(std::string_view text) {
  Tokens t;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (IsWordChar(c)) {
      size_t j = i;
      while (j < text.size() && IsWordChar(text[j])) ++j;
      t.items.emplace_back(text.substr(i, j - i));
      i = j;
    } else if (c == '"') {
      size_t j = text.find('"', i + 1);
      if (j == std::string_view::npos) return std::nullopt;
      // The literal keeps its quotes, so a default of "," becomes a three-character token and does
      // not pass for the comma between parameters.
      t.items.emplace_back(text.substr(i, j + 1 - i));
      i = j + 1;
    } else if (c == '(' || c == ')' || c == ',' || c == '=' || c == '-' || c == '&') {
      t.items.emplace_back(1, c);
      ++i;
    } else {
      return std::nullopt;
    }
  }
  return t;
}

bool IsIdentifier(const std::string& s) {
  return !s.empty() && (std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_');
}

// "as Type" with an optional "()" behind the type.
bool ParseType(Tokens& t, std::string* type, bool* isArray) {
  if (!t.Accept("as")) return false;
  if (!IsIdentifier(t.Peek())) return false;
  *type = t.items[t.at++];
  // The flag is set here but not cleared, so an array marked behind the parameter's name, as in
  // "names() as String", survives a type without "()".
  if (t.Peek() == "(") {
    ++t.at;
    if (!t.Accept(")")) return false;
    *isArray = true;
  }
  return true;
}

}  // namespace

// "Foo(byref n as Integer, names() as String) as Boolean" gives the name Foo, a by-reference n, an
// array names and the return type Boolean. Words keep their spelling, and a token left over or out
// of place refuses the whole declaration.
std::optional<Signature> ParseDeclaration(std::string_view declaration) {
  std::optional<Tokens> tokens = Tokenize(declaration);
  if (!tokens || tokens->End()) return std::nullopt;
  Tokens& t = *tokens;
  Signature sig;
  if (!IsIdentifier(t.Peek())) return std::nullopt;
  sig.name = t.items[t.at++];
  if (t.Peek() == "(") {
    ++t.at;
    if (!t.Accept(")")) {
      for (;;) {
        Param p;
        // Modifiers may come in any order, so the loop runs until a pass takes none. byval and
        // optional are consumed but leave no mark in the Param.
        for (bool more = true; more;) {
          more = false;
          if (t.Accept("byref"))
            p.byRef = more = true;
          else if (t.Accept("byval"))
            more = true;
          else if (t.Accept("assigns"))
            p.assigns = more = true;
          else if (t.Accept("optional"))
            more = true;
        }
        if (!IsIdentifier(t.Peek())) return std::nullopt;
        p.name = t.items[t.at++];
        if (t.Peek() == "(") {
          ++t.at;
          if (!t.Accept(")")) return std::nullopt;
          p.isArray = true;
        }
        if (!ParseType(t, &p.type, &p.isArray)) return std::nullopt;
        if (t.Accept("=")) {  // a default value: skipped
          while (!t.End() && t.Peek() != "," && t.Peek() != ")") ++t.at;
        }
        sig.params.push_back(std::move(p));
        // After a comma the loop wants another parameter, so "(a as Integer,)" is refused.
        if (t.Accept(",")) continue;
        if (t.Accept(")")) break;
        return std::nullopt;
      }
    }
  }
  if (!t.End()) {
    if (!ParseType(t, &sig.returnType, &sig.returnsArray)) return std::nullopt;
  }
  if (!t.End()) return std::nullopt;
  return sig;
}

// Lower case, no space around punctuation, single spaces elsewhere.
std::string NormalizeDeclaration(std::string_view declaration) {
  std::string out;
  bool pendingSpace = false;
  for (char c : declaration) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      // A run of spaces is only remembered here and written when a later character needs it, so
      // leading and trailing spaces vanish.
      pendingSpace = !out.empty();
      continue;
    }
    bool punct = c == '(' || c == ')' || c == ',' || c == '=';
    // "LenB( s As String ) As Integer" becomes "lenb(s as string) as integer": the spaces inside
    // the brackets go, while the one behind ")" stays because ")" is not among the characters
    // tested below.
    if (pendingSpace && !punct && !out.empty()) {
      char last = out.back();
      if (last != '(' && last != ',' && last != '=') out.push_back(' ');
    }
    pendingSpace = false;
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

TypeSpec TypeOf(const std::string& name, bool isArray, bool byRef) {
  TypeSpec s;
  s.byRef = byRef;
  // Arrays are settled before the name is looked up: an Integer array is T::Array with "Integer"
  // kept as the element, not T::Int32.
  if (isArray) {
    s.t = T::Array;
    s.element = name;
    return s;
  }
  static const std::pair<const char*, T> kTypes[] = {
      {"integer", T::Int32},   {"int32", T::Int32},   {"int8", T::Int8},     {"int16", T::Int16},
      {"uint8", T::UInt8},     {"byte", T::UInt8},    {"uint16", T::UInt16}, {"uint32", T::UInt32},
      {"int64", T::Int64},     {"uint64", T::UInt64}, {"single", T::Single}, {"double", T::Double},
      {"boolean", T::Boolean}, {"color", T::Color},   {"ptr", T::Ptr},       {"string", T::String},
      {"variant", T::Variant},
  };
  for (const auto& [word, t] : kTypes) {
    if (EqualsIgnoreCase(name, word)) {
      s.t = t;
      return s;
    }
  }
  // A name outside the table is taken for a class and kept in className; an empty name, as from a
  // declaration without a return type, means Void.
  s.t = name.empty() ? T::Void : T::Object;
  s.className = name;
  return s;
}

ffi_type* FfiType(const TypeSpec& spec) {
  // This has to come before the switch: a by-reference Int8 travels as an address, not as one
  // byte.
  if (spec.byRef) return &ffi_type_pointer;
  switch (spec.t) {
    case T::Void:
      return &ffi_type_void;
    case T::Int8:
      return &ffi_type_sint8;
    case T::Int16:
      return &ffi_type_sint16;
    case T::Int32:
      return &ffi_type_sint32;
    case T::UInt8:
      return &ffi_type_uint8;
    case T::UInt16:
      return &ffi_type_uint16;
    case T::UInt32:
      return &ffi_type_uint32;
    case T::Int64:
      return &ffi_type_sint64;
    case T::UInt64:
      return &ffi_type_uint64;
    case T::Single:
      return &ffi_type_float;
    case T::Double:
      return &ffi_type_double;
    case T::Boolean:
      return &ffi_type_uint8;
    case T::Color:
      return &ffi_type_uint32;
    case T::Ptr:
    case T::String:
    case T::Object:
    case T::Variant:
    case T::Array:
      return &ffi_type_pointer;
  }
  return &ffi_type_void;
}

}  // namespace host
