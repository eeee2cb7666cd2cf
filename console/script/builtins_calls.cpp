// How the interpreter calls what the built-in tables hold: a function, a member of a script
// array, a member of a value. Arguments are evaluated only once their count is right.
#include <algorithm>

#include "builtins.h"
#include "values.h"

namespace script {

using host::Value;
using Args = std::vector<Val>;

bool Interpreter::Builtin(const std::string& name, const std::vector<const Expr*>& args, Val* result) {
  const BuiltinFunction* b = FindBuiltin(name);
  if (!b) return false;
  if (!ArityFits(b->minArgs, b->maxArgs, args.size()))
    throw RuntimeError(line_, std::string(b->name) + " " + ArityText(b->minArgs, b->maxArgs) + ", not " +
                                  std::to_string(args.size()));
  Args values;
  for (const Expr* a : args) values.push_back(Eval(*a));
  *result = b->function(*this, values);
  return true;
}

Val Interpreter::ArrayMember(const Val& arr, const std::string& name, const std::vector<const Expr*>& args,
                             bool* handled) {
  const ArrayMethod* m = FindArrayMethod(name);
  *handled = m != nullptr;
  if (!m) return Val();
  if (!ArityFits(m->minArgs, m->maxArgs, args.size()))
    throw RuntimeError(line_, "array ." + std::string(m->name) + " " + ArityText(m->minArgs, m->maxArgs) +
                                  ", not " + std::to_string(args.size()));
  Args values;
  for (const Expr* a : args) values.push_back(Eval(*a));
  std::shared_ptr<Array> keep = arr.array;  // the array lives through the call
  return m->function(*this, *keep, values);
}

bool Interpreter::ValueMember(const Val& self, std::string_view kind, const std::string& name,
                              const std::vector<const Expr*>& args, Val* result) {
  const ValueMethod* m = FindValueMethod(kind, name);
  if (!m) return false;
  if (m->maxArgs == 0 && !args.empty() &&
      (m->answer == Answer::AnyArray || m->answer == Answer::StringArray)) {
    std::vector<Val> none;
    *result = Index(m->function(*this, self, none), args);  // d.Keys(0): an element of the answer
    return true;
  }
  if (!ArityFits(m->minArgs, m->maxArgs, args.size()))
    throw RuntimeError(line_, "." + std::string(m->name) + " " + ArityText(m->minArgs, m->maxArgs) +
                                  ", not " + std::to_string(args.size()));
  Args values;
  for (const Expr* a : args) values.push_back(Eval(*a));
  *result = m->function(*this, self, values);
  return true;
}

}  // namespace script
