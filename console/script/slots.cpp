// Where names are found: a method's own variables in slots of its frame, given once before
// it first runs; every other name by its text, with what was found kept on the node that
// names it for as long as the names it was found among stay as they were.
#include <unordered_map>

#include "interpreter.h"

namespace script {

namespace {

// Gives slots to the variables one method declares and to the names that refer to them.
class SlotGiver {
 public:
  explicit SlotGiver(const Function& fn) : fn_(fn) {}

  void Run() {
    for (const ParamDecl& p : fn_.params) {
      p.slot = SlotOf(p.name);
      fn_.hasByRef = fn_.hasByRef || p.byRef;
    }
    Declarations(fn_.body);
    Uses(fn_.body);
    fn_.slotted = true;
  }

 private:
  int SlotOf(const std::string& name) {
    std::string key = Lower(name);
    auto [it, added] = index_.try_emplace(key, static_cast<int>(fn_.slotNames.size()));
    if (added) fn_.slotNames.push_back(key);
    return it->second;
  }
  void Give(const NameRef& ref, int slot) {
    ref.owner = &fn_;
    ref.slot = slot;
  }

  // Whatever Dim, Const, For, For Each and Catch declare, wherever in the method they stand:
  // a method's variables are the method's, not a block's.
  void Declarations(const Block& block) {
    for (const auto& s : block) Declarations(*s);
  }
  void Declarations(const Stmt& s) {
    switch (s.kind) {
      case Stmt::Kind::Dim:
        for (const DimItem& item : s.items) Give(item.ref, SlotOf(item.name));
        break;
      case Stmt::Kind::Const:
      case Stmt::Kind::For:
      case Stmt::Kind::ForEach:
        Give(s.ref, SlotOf(s.name));
        break;
      default:
        break;
    }
    for (const CatchClause& c : s.catches) {
      if (!c.var.empty()) Give(c.ref, SlotOf(c.var));
      Declarations(c.body);
    }
    for (const Block& b : s.blocks) Declarations(b);
    Declarations(s.body);
    Declarations(s.elseBlock);
    Declarations(s.finallyBlock);
  }

  // Every name the method's statements read or write: a slot where the method declares it,
  // else marked as the method's, so that a look-up by text knows no slot answers it.
  void Uses(const Block& block) {
    for (const auto& s : block) Uses(*s);
  }
  void Uses(const Stmt& s) {
    for (const ExprPtr* e : {&s.target, &s.value, &s.from, &s.to, &s.step, &s.cond, &s.handlerObject})
      Use(e->get());
    for (const ExprPtr& e : s.args) Use(e.get());
    for (const ExprPtr& e : s.conds) Use(e.get());
    for (const auto& values : s.cases)
      for (const ExprPtr& e : values) Use(e.get());
    for (const DimItem& item : s.items) {
      for (const ExprPtr& e : item.bounds) Use(e.get());
      for (const ExprPtr& e : item.newArgs) Use(e.get());
      Use(item.init.get());
    }
    for (const CatchClause& c : s.catches) Uses(c.body);
    for (const Block& b : s.blocks) Uses(b);
    Uses(s.body);
    Uses(s.elseBlock);
    Uses(s.finallyBlock);
  }
  void Use(const Expr* e) {
    if (!e) return;
    if (e->kind == Expr::Kind::Name) {
      auto it = index_.find(Lower(e->text));
      Give(e->ref, it == index_.end() ? -1 : it->second);
    }
    Use(e->base.get());
    Use(e->rhs.get());
    for (const ExprPtr& a : e->args) Use(a.get());
  }

  const Function& fn_;
  std::unordered_map<std::string, int> index_;
};

// The slot of a name among a method's, or -1.
int SlotNamed(const std::vector<std::string>& names, const std::string& lowerName) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == lowerName) return static_cast<int>(i);
  return -1;
}

}  // namespace

void Interpreter::GiveSlots(const Function& fn) {
  if (!fn.slotted) SlotGiver(fn).Run();
}

bool Interpreter::IsLocal(const std::string& lowerName) const {
  const Frame* f = frames_.back();
  if (f->vars.count(lowerName)) return true;
  if (!f->function) return false;
  int slot = SlotNamed(f->function->slotNames, lowerName);
  return slot >= 0 && static_cast<size_t>(slot) < f->declared.size() && f->declared[slot];
}

Interpreter::Variable& Interpreter::Entry(const std::string& name, const NameRef& ref) {
  Frame* f = frames_.back();
  if (f->function && ref.owner == f->function && ref.slot >= 0) {
    f->declared[static_cast<size_t>(ref.slot)] = 1;
    return f->slots[static_cast<size_t>(ref.slot)];
  }
  return f->vars[Lower(name)];
}

Interpreter::Variable* Interpreter::Lookup(std::string_view name) {
  std::string key = Lower(name);
  Frame* f = frames_.back();
  if (f->function) {
    int slot = SlotNamed(f->function->slotNames, key);
    if (slot >= 0 && static_cast<size_t>(slot) < f->declared.size() && f->declared[slot])
      return f->slots[static_cast<size_t>(slot)].Place();
  }
  auto it = f->vars.find(key);
  if (it != f->vars.end()) return it->second.Place();
  if (Variable* member = ClassVariable(key)) return member;  // Me's, or its class's
  if (std::string mod = CurrentModule(); !mod.empty()) {
    it = globals_.vars.find(mod + "." + key);
    if (it != globals_.vars.end()) return it->second.Place();
  }
  it = globals_.vars.find(key);
  if (it != globals_.vars.end()) return it->second.Place();
  return nullptr;
}

// What the inline part of Lookup does not find at once: a slot not declared yet, or a look-up
// made again (and kept, where the frame allows).
Interpreter::Variable* Interpreter::LookupAndKeep(std::string_view name, const NameRef& ref) {
  Frame* f = frames_.back();
  if (ref.slot >= 0 && f->function == ref.owner && f->declared[static_cast<size_t>(ref.slot)])
    return f->slots[static_cast<size_t>(ref.slot)].Place();
  if (ref.owner != f->function || !FrameNamesKept(f)) return Lookup(name);
  // Me's properties and its class's shared members come before the global names, and are
  // never kept on the node: Me is another object from call to call.
  std::string key;
  if (f->members) {
    key = Lower(name);
    if (Variable* member = ClassVariable(key)) return member;
  }
  if (ref.interpreter == this && ref.scope == f->function && ref.variables == globals_.vars.version())
    return ref.variable ? static_cast<Variable*>(ref.variable)->Place() : nullptr;
  // The global entry itself (not the place it stands for), so that what is kept stays right
  // when a Static or Global variable's place is set again.
  Variable* entry = nullptr;
  if (key.empty()) key = Lower(name);
  if (std::string mod = CurrentModule(); !mod.empty()) {
    auto it = globals_.vars.find(mod + "." + key);
    if (it != globals_.vars.end()) entry = &it->second;
  }
  if (!entry) {
    auto it = globals_.vars.find(key);
    if (it != globals_.vars.end()) entry = &it->second;
  }
  if (ref.interpreter != this || ref.scope != f->function) ref.functions = 0;
  ref.interpreter = this;
  ref.scope = f->function;
  ref.variables = globals_.vars.version();
  ref.variable = entry;
  return entry ? entry->Place() : nullptr;
}

const Function* Interpreter::FindFunction(std::string_view name, const NameRef& ref) {
  const Frame* f = frames_.back();
  if (ref.owner != f->function || !FrameNamesKept(f)) return FindFunction(name);
  if (ref.interpreter == this && ref.scope == f->function && ref.functions == functionsVersion_)
    return ref.function;
  const Function* found = FindFunction(name);
  // A name that a class of the script has a method of calls what Me's class has (an
  // override, in a subclass): found afresh every time, in whatever frame.
  if (!classMethods_.empty() && classMethods_.count(Lower(name))) return found;
  if (ref.interpreter != this || ref.scope != f->function) ref.variables = 0;
  ref.interpreter = this;
  ref.scope = f->function;
  ref.functions = functionsVersion_;
  ref.function = found;
  return found;
}

}  // namespace script
