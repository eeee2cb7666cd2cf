#include "checker.h"

#include <algorithm>
#include <cctype>

#include "checker_internal.h"
#include "values.h"

namespace script {

// ---------------------------------------------------------------------------------------
// Near names

namespace {

// Edits between two words, case aside: insertions, deletions, changes and swaps of two
// neighbouring letters each count one. Only whether the words are within `limit` edits
// matters, so the count gives up (answering limit + 1) as soon as every way is further off:
// a script full of unknown names is checked against every name in view, and this keeps
// each comparison to a narrow band of the table.
size_t Distance(const std::string& a, const std::string& b, size_t limit) {
  const size_t over = limit + 1;
  // Each edit changes the length by at most one, so the difference in length is a lower bound on
  // the distance. "Len" against "Length" with limit 1 differs by 3 and answers 2 without building
  // the table.
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) return over;
  const std::string x = Lower(a), y = Lower(b);
  // Three rows of the table: the one two back (for swaps), the last and the current.
  std::vector<size_t> before(y.size() + 1), last(y.size() + 1), row(y.size() + 1);
  // Row zero of the table: making the first j letters of y out of nothing takes j insertions.
  for (size_t j = 0; j <= y.size(); ++j) last[j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    row[0] = i;
    size_t best = row[0];
    for (size_t j = 1; j <= y.size(); ++j) {
      size_t cost = x[i - 1] == y[j - 1] ? 0 : 1;
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + cost});
      // A swap continues from the row two back. For "lenght" against "length", at i = 6 and j = 6
      // the last two letters are crossed, so the cell becomes before[4] + 1 = 1, where two changes
      // would have cost 2.
      if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1])
        row[j] = std::min(row[j], before[j - 2] + 1);
      best = std::min(best, row[j]);
    }
    // Stopping here is sound even though a swap reads the row two back: a row's smallest value is
    // at most one above that of the row before it. If this row is wholly over the limit, the
    // previous one is at least at the limit, and the swap's added one takes it over as well.
    if (best > limit) return over;
    // The two swaps rotate the rows without copying: last becomes before, row becomes last, and
    // the oldest row is reused. Its old contents do no harm, since the next pass writes each cell
    // of row before reading it.
    std::swap(before, last);
    std::swap(last, row);
  }
  // Caps the answer, so a caller sees either the true distance within the limit or exactly limit +
  // 1.
  return std::min(last[y.size()], over);
}

}  // namespace

// Returns the candidate with the fewest edits, or an empty string when none is near enough. A name
// of seven letters may be off by 1 (7 / 4 = 1), one of eight by 2.
std::string NearestName(const std::string& name, const std::vector<std::string>& candidates) {
  // Short words allow one slip, longer ones more; a long way off is no suggestion at all.
  size_t allowed = std::max<size_t>(1, name.size() / 4);
  std::string best;
  size_t bestDistance = allowed + 1;
  for (const std::string& c : candidates) {
    // The name itself is no suggestion. The skip also keeps a distance of 0 out of bestDistance,
    // which would make the unsigned bestDistance - 1 wrap round for the next candidate.
    if (SameWord(c, name)) continue;
    // The limit tightens with each find: after a candidate at distance 2, the next is measured
    // with limit 1 and dropped early unless it is strictly nearer. Among equally near candidates
    // the first in the list therefore wins, which makes the order of the list matter.
    size_t d = Distance(name, c, bestDistance - 1);
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  return best;
}

using namespace check;

// Returns an empty string when the method fits the event, otherwise the whole message with the
// expected declaration. A handler has one parameter more than the event, since the sending object
// comes first: an event with two parameters needs a handler with three.
std::string HandlerMismatch(const host::Host& host, const host::ClassInfo* cls, const host::EventInfo& event,
                            const Function& fn) {
  const host::Signature& ev = event.signature;
  std::string wanted = "Sub " + fn.name + "(sender As " + cls->name;
  for (const host::Param& p : ev.params) wanted += ", " + p.name + " As " + p.type + (p.isArray ? "()" : "");
  wanted += ")";
  std::string fault;
  if (fn.params.size() != ev.params.size() + 1) {
    fault = "it takes " + Counted(fn.params.size(), "parameter") + ", the event gives " +
            std::to_string(ev.params.size() + 1);
  } else {
    // The sender may be declared more loosely than the class that raises the event: untyped, as
    // Object, or as a class cls descends from. A narrower class is refused, since other objects of
    // cls could send the event too.
    Type sender = FromRef(fn.params[0].type);
    if (!(sender.k == K::Any ||
          (sender.k == K::Object && (sender.name.empty() || ClassIsA(host, cls->name, sender.name)))))
      fault = "its first parameter, " + fn.params[0].name + ", is a " + Show(sender) + ", not the " +
              cls->name + " that sends the event";
    // The index is shifted by one past the sender. The loop ends with the first fault, so the
    // message names a single parameter.
    for (size_t i = 0; i < ev.params.size() && fault.empty(); ++i) {
      Type want = FromName(ev.params[i].type, ev.params[i].isArray);
      Type have = FromRef(fn.params[i + 1].type);
      // Stricter than Fits: no conversions take place between event and handler. The kinds must be
      // equal, integers must agree in width (Int64 does not stand in for a 32-bit type), and
      // arrays must have the same element type. Objects alone have leeway: the handler may name an
      // ancestor of the event's class.
      bool same =
          want.k == have.k &&
          (want.k != K::Object || SameWord(want.name, have.name) || ClassIsA(host, want.name, have.name)) &&
          (want.k != K::Array || SameWord(want.name, have.name)) &&
          (want.k != K::Integer || ScalarOf(want.name) == ScalarOf(have.name));
      if (!same)
        fault = "its parameter " + fn.params[i + 1].name + " is a " + Show(have) +
                " where the event gives a " + Show(want);
    }
  }
  if (fault.empty()) return "";
  return "handler " + fn.name + " does not fit the event " + cls->name + "." + ev.name + ": " + fault +
         "; expected " + wanted;
}

namespace check {

void Checker::CheckProgram(const Program& p) {
  std::set<std::string> seen;
  for (const auto& fn : p.functions) {
    if (!seen.insert(Lower(fn->name)).second) Error(fn->line, 1, "a second method named " + fn->name);
    functions_[Lower(fn->name)] = fn.get();
  }
  for (const auto& m : p.modules) DeclareModule(*m, seen);
  DeclareClasses(p);
  for (const auto& e : p.enums) CheckEnum(*e);
  for (const auto& m : p.modules) CheckModuleDeclarations(*m);
  // Classes of earlier pieces too, so that their members' types are known here.
  for (const auto& [key, c] : classes_) CheckClass(*c);
  CollectTopLevel(p.main);
  for (const auto& fn : p.functions) CheckFunction(*fn);
  for (const auto& m : p.modules)
    for (const auto& fn : m->functions) CheckFunction(*fn);
  for (const auto& c : p.classes) CheckClassMethods(*c);
  fn_ = nullptr;
  scopes_.assign(1, {});
  Statements(p.main);
}

void Checker::CheckExpression(const Expr& e) {
  scopes_.assign(1, {});
  Type t = TypeOf(e);
  (void)t;
}

void Checker::Error(int line, int column, std::string message) {
  for (const CompileError& e : errors)
    if (e.line == line && e.column == column && e.message == message) return;
  errors.push_back({line, column, std::move(message)});
}

}  // namespace check

std::vector<CompileError> CheckProgram(const Program& program, const host::Host& host, const Known& known) {
  Checker c(host, known);
  c.CheckProgram(program);
  // Methods are checked before the main program, so errors are found out of source order. The
  // stable sort puts them in order and keeps those at one position as they were found.
  std::stable_sort(c.errors.begin(), c.errors.end(), [](const CompileError& a, const CompileError& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  // The explicit move is needed to avoid a copy: errors is a member of c and not a local variable,
  // so it would not be moved on return by itself.
  return std::move(c.errors);
}

std::vector<CompileError> CheckExpression(const Expr& expr, const host::Host& host, const Known& known) {
  Checker c(host, known);
  c.CheckExpression(expr);
  return std::move(c.errors);
}

}  // namespace script
