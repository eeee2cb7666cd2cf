// The functions the language has without a class, and the members of script arrays and
// other values the console answers itself: one table each, read by the checker (names,
// argument counts, answers) and by the interpreter (the functions).
#pragma once

#include <string_view>
#include <vector>

#include "interpreter.h"

namespace script {

// What a built-in answers, as far as the checker needs to know it.
enum class Answer {
  Nothing,
  Integer,
  Double,
  String,
  Boolean,
  Any,
  StringArray,
  AnyArray,
  Element,
  Encoding,
  Color,
  Object,
  Date
};

struct BuiltinFunction {
  const char* name;      // as a person writes it; "System.DebugLog" for a member of System
  int minArgs, maxArgs;  // maxArgs -1: any number
  Answer answer;
  Val (*function)(Interpreter& in, std::vector<Val>& args);
  // What each argument must be, one letter each, the last repeating: 'v' a value that reads
  // as text (a String, a number, a Boolean), 'n' a number, 'a' an array, 'e' a TextEncoding
  // (or Nil), '*' anything.
  const char* params = "*";
};

// Members of a script array ("a.Append x"); the array comes first.
struct ArrayMethod {
  const char* name;
  int minArgs, maxArgs;
  Answer answer;
  Val (*function)(Interpreter& in, Array& array, std::vector<Val>& args);
};

// Members the console gives values of a kind: numbers and booleans (.ToString), strings
// (.Length) and host Dictionaries (.Keys, .Values), where their classes lack them.
struct ValueMethod {
  const char* kind;  // "number", "boolean", "string", or a host class
  const char* name;
  int minArgs, maxArgs;
  Answer answer;
  Val (*function)(Interpreter& in, const Val& self, std::vector<Val>& args);
};

// The members every Variant has (v.StringValue, v.Type, v.IsNull, ...), whatever it holds.
struct VariantMember {
  const char* name;
  Answer answer;
  Val (*function)(Interpreter& in, const Val& self);
};

const BuiltinFunction* FindBuiltin(std::string_view name);
// A function of the host's language that the console lacks, as the host spells it; null
// for any other name.
const char* NotInConsole(std::string_view name);
std::vector<std::string> NotInConsoleNames();
const VariantMember* FindVariantMember(std::string_view name);
std::vector<std::string> VariantMemberNames();
const ArrayMethod* FindArrayMethod(std::string_view name);
const ValueMethod* FindValueMethod(std::string_view kind, std::string_view name);

std::vector<std::string> BuiltinNames();  // for near-miss suggestions
std::vector<std::string> ArrayMethodNames();
std::vector<std::string> ValueMethodNames(std::string_view kind);

// "takes 1 argument", "takes 2 to 3 arguments", "takes any number of arguments"
std::string ArityText(int minArgs, int maxArgs);
bool ArityFits(int minArgs, int maxArgs, size_t count);

// Format(number, pattern) as the host's language writes it: # and 0 digits, '.', ','
// thousands, % (times 100), e+00 exponents, \ for a literal character, and up to three
// sections (positive;negative;zero).
std::string FormatWithPattern(double value, std::string_view pattern);

}  // namespace script
