// The compile step: a whole script checked before any of it runs, as the host's compiler
// checks a project. Every name is resolved against the declarations the classes registered
// and the script's own; calls are checked against the declarations (overloads considered),
// handlers against their events. All faults are found in one pass.
#pragma once

#include <host/host.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ast.h"

namespace script {

struct CompileError {
  int line = 0, column = 0;
  std::string message;  // what is wrong, what was expected, and a near name where one is close
};

// Thrown by Interpreter::Run for a script that does not compile; nothing of it ran.
class CompileErrors : public std::runtime_error {
 public:
  explicit CompileErrors(std::vector<CompileError> errors)
      : std::runtime_error(errors.empty() ? "" : errors.front().message), errors(std::move(errors)) {}
  std::vector<CompileError> errors;
};

// What earlier runs left (the prompt runs one piece at a time): variables by lower-case
// name with their declared types, and methods.
struct Known {
  struct Variable {
    TypeRef type;
    bool constant = false;
  };
  std::map<std::string, Variable> variables;
  std::map<std::string, const Function*> functions;
  std::map<std::string, std::string> modules;       // by lower-case name: the name as written
  std::set<std::string> privateNames;               // "module.member" seen only inside its module
  std::map<std::string, const ClassDecl*> classes;  // the script's classes and interfaces, by lower-case name
  std::map<std::string, const EnumDecl*> enums;     // by lower-case name
};

std::vector<CompileError> CheckProgram(const Program& program, const host::Host& host, const Known& known);
std::vector<CompileError> CheckExpression(const Expr& expr, const host::Host& host, const Known& known);

// Why a Sub cannot handle an event of `cls` ("" when it can): it takes the sending object
// first, then the event's parameters with the event's types.
std::string HandlerMismatch(const host::Host& host, const host::ClassInfo* cls, const host::EventInfo& event,
                            const Function& fn);

// The name among `candidates` nearest to `name` (case aside), if it is near enough to be
// a slip of the fingers; "" otherwise.
std::string NearestName(const std::string& name, const std::vector<std::string>& candidates);

}  // namespace script
