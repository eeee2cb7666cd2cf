// The syntax tree of a script.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace script {

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;
struct Function;

// What an operator does, set where the node is made (and worked out from its text the first
// time it runs otherwise), so that running it compares no text.
enum class Op : uint8_t {
  Unknown,  // not worked out yet
  Add,
  Subtract,
  Multiply,
  Divide,
  IntegerDivide,
  Mod,
  Power,
  Concat,
  Equal,
  NotEqual,
  Less,
  Greater,
  LessEqual,
  GreaterEqual,
  And,
  Or,
  Xor,
  Is,
  Not,
  Negate,
  Plus,
  CaseTo,  // Case low To high
  CaseIs,  // Case Is op value: the comparison is the operator after "case "
  Other,   // not an operator the interpreter knows
};

// The operator a node's text names ("+", "mod", "case <=", ...). `unary` for Unary nodes.
inline Op OpOf(std::string_view text, bool unary = false) {
  if (unary) return text == "not" ? Op::Not : text == "-" ? Op::Negate : text == "+" ? Op::Plus : Op::Other;
  if (text.size() > 5 && text.substr(0, 5) == "case ") return text == "case to" ? Op::CaseTo : Op::CaseIs;
  static constexpr struct {
    std::string_view text;
    Op op;
  } kOps[] = {{"+", Op::Add},        {"-", Op::Subtract},       {"*", Op::Multiply},
              {"/", Op::Divide},     {"\\", Op::IntegerDivide}, {"mod", Op::Mod},
              {"^", Op::Power},      {"&", Op::Concat},         {"=", Op::Equal},
              {"<>", Op::NotEqual},  {"<", Op::Less},           {">", Op::Greater},
              {"<=", Op::LessEqual}, {">=", Op::GreaterEqual},  {"and", Op::And},
              {"or", Op::Or},        {"xor", Op::Xor},          {"is", Op::Is}};
  for (const auto& o : kOps)
    if (o.text == text) return o.op;
  return Op::Other;
}

// Where the interpreter last found a name, kept on the node that names it: the frame slot of
// a method's own variable, or (for any other name) the variable or method found, valid while
// the names it was looked up among stay as they were.
struct NameRef {
  mutable int slot = -1;                    // in the frames of `owner`; -1: not one of its own
  mutable const Function* owner = nullptr;  // the method whose variables the slot counts
  // The last look-up outside the method's own variables.
  mutable const void* interpreter = nullptr;
  mutable const Function* scope = nullptr;  // the method it was made from (null: the script's own level)
  mutable uint32_t variables = 0;           // the version of the global variables it saw (0: none made)
  mutable uint32_t functions = 0;           // the version of the methods it saw
  mutable void* variable = nullptr;         // what was found (null: no variable of this name)
  mutable const Function* function = nullptr;
};

// A type's tag (the scalar it names, as values.h counts them), worked out once from its name.
// A copy works it out afresh, as a copy's name may be changed.
struct TypeTag {
  int8_t scalar = -1;  // -1: not yet
  int8_t bits = 0;     // an integer narrower than 32 bits: 8 or 16 (negative: unsigned)
  TypeTag() = default;
  TypeTag(const TypeTag&) {}
  TypeTag& operator=(const TypeTag&) {
    scalar = -1;
    return *this;
  }
};

struct Expr {
  enum class Kind {
    Integer,  // integer (hex: hexLiteral)
    Double,   // number
    String,   // text
    Boolean,  // integer 0/1
    Nil,
    Name,       // text
    Member,     // base.text
    Call,       // base(args): a call or an index, decided when run
    New,        // New text(args)
    AddressOf,  // AddressOf text
    Unary,      // op base
    Binary,     // lhs op rhs
    IsA,        // base IsA text
    Choose,     // If(args[0], args[1], args[2]): the second or the third, as the first says
  };
  Kind kind;
  int line = 0, column = 0;
  int height = 1;    // of the tree below and with this node
  std::string text;  // name, member, operator, class
  int64_t integer = 0;
  bool hexLiteral = false;
  bool colorLiteral = false;
  double number = 0;
  ExprPtr base, rhs;
  std::vector<ExprPtr> args;
  // The compile step found this a Variant: the host's conversions for Variants apply to it.
  mutable bool variant = false;
  mutable Op op = Op::Unknown;  // Binary and Unary
  mutable NameRef ref;          // Name
  // `args` as the plain pointers calls are handed, made the first time they are asked for.
  const std::vector<const Expr*>& ArgList() const {
    if (argList.size() != args.size()) {
      argList.clear();
      for (const ExprPtr& a : args) argList.push_back(a.get());
    }
    return argList;
  }
  mutable std::vector<const Expr*> argList;
};

struct TypeRef {
  std::string name;  // empty: none given
  bool isArray = false;
  int line = 0, column = 0;  // where the name is written
  mutable TypeTag tag{};
};

struct Stmt;
using Block = std::vector<std::unique_ptr<Stmt>>;

struct DimItem {
  std::string name;
  TypeRef type;
  std::vector<ExprPtr> bounds;  // Dim a(3): upper bounds; isArray with none: empty array
  bool isNew = false;           // As New Type(args)
  std::vector<ExprPtr> newArgs;
  ExprPtr init;
  mutable NameRef ref;  // of `name`
};

struct CatchClause {
  std::string var;   // empty: none
  std::string type;  // empty: any exception
  Block body;
  int line = 0;
  int typeColumn = 0;
  mutable NameRef ref;  // of `var`
};

struct Stmt {
  enum class Kind {
    Dim,      // items
    Const,    // name = expr
    Assign,   // target = value
    Call,     // expr (+ args given without parentheses)
    If,       // conds[i] -> blocks[i]; elseBlock
    For,      // var = from To to Step step
    ForEach,  // var In value
    While,    // cond
    Do,       // cond at top or bottom, While or Until
    Select,   // value; conds per case (args), blocks
    Try,      // body, catches, finallyBlock
    Raise,    // value
    Return,   // value or none
    Exit,     // text: what to leave ("for", "while", "do", "sub", "function", "" any loop)
    Continue,
    AddHandler,   // target (Member), text: handler name; remove=true for RemoveHandler
    ReDim,        // target (the array), args: its new upper bound
    Unsupported,  // name: what the console does not have (refused when the script is checked)
    Pragma,       // name: a #Pragma the host knows, which means nothing to the console
    RaiseEvent,   // name(args): the handlers of Me's event, in the order they were added
  };
  Kind kind;
  int line = 0, column = 0;
  int nameColumn = 0;  // of `name`, where it is written
  std::vector<DimItem> items;
  std::string name;
  TypeRef type;
  ExprPtr target, value, from, to, step, cond;
  std::vector<ExprPtr> args;
  std::vector<ExprPtr> conds;
  std::vector<Block> blocks;
  std::vector<std::vector<ExprPtr>> cases;  // Select: values of each Case
  Block body, elseBlock, finallyBlock;
  std::vector<CatchClause> catches;
  bool remove = false;
  bool condAtTop = true, until = false;
  bool hasElse = false;
  bool isStatic = false;  // Dim: Static, whose variables keep their values from call to call
  // AddHandler with AddressOf obj.Method: the object whose method handles the event.
  ExprPtr handlerObject;
  mutable NameRef ref;  // of `name` (For, For Each, Const)
};

struct ParamDecl {
  std::string name;
  TypeRef type;
  bool byRef = false;
  bool optional = false;  // Optional: the type's default value when left out
  ExprPtr defaultValue;
  mutable int slot = -1;  // in the method's frames
};

struct Function {
  std::string name;
  std::string module;      // the module it belongs to, in lower case; empty: the script's own
  bool isPrivate = false;  // of a module: seen only inside it
  bool isGlobal = false;   // of a module: seen everywhere without the module's name
  std::vector<ParamDecl> params;
  TypeRef returnType;  // empty name: a Sub
  bool isFunction = false;
  Block body;
  int line = 0;
  // Of a class: the class (in lower case), and how the method is reached.
  std::string owner;
  bool isShared = false;       // called on the class, with no Me
  bool isProtected = false;    // seen by the class and its subclasses
  bool isDeclaration = false;  // of an interface: a declaration with no body
  // A parameter list's last one: ParamArray (the arguments left, as an array) or Assigns
  // (the value after '=' in obj.Method(args) = value); Extends: the first one, for x.Method.
  bool paramArray = false, assigns = false, extends = false;
  // Its own variables (parameters first), each with a slot in its frames; given by the
  // interpreter before the method first runs.
  mutable std::vector<std::string> slotNames;  // lower case
  mutable bool slotted = false;
  mutable bool hasByRef = false;  // a parameter is ByRef
};

// Module Name ... End Module: methods, properties and constants reached as Name.member, and
// inside the module by their own names (everywhere, for Global ones).
struct Module {
  std::string name;
  int line = 0;
  std::vector<std::unique_ptr<Function>> functions;  // also in Program::functions' order of checks
  struct Declaration {
    std::unique_ptr<Stmt> stmt;  // Dim or Const
    bool isPrivate = false, isGlobal = false;
  };
  std::vector<Declaration> declarations;
};

// Enum Name ... End Enum: named Integer values, reached as Name.Value.
struct EnumDecl {
  std::string name;
  std::string owner;  // the module or class it is declared in, in lower case ("" at the top)
  int line = 0;
  struct Item {
    std::string name;
    ExprPtr value;  // none: one more than the one before (0 for the first)
    int line = 0, column = 0;
  };
  std::vector<Item> items;
};

// An event a class declares and raises with RaiseEvent.
struct EventDecl {
  std::string name;
  std::vector<ParamDecl> params;
  int line = 0;
};

// A property of a class: stored (a Dim statement) or computed (Get and Set methods).
struct PropertyDecl {
  std::string name;
  TypeRef type;
  int line = 0;
  bool isPrivate = false, isProtected = false, isShared = false;
  std::unique_ptr<Stmt> stmt;                // stored: its Dim (its items may be several names)
  std::unique_ptr<Function> getter, setter;  // computed: either or both
};

// Class ... End Class, or Interface ... End Interface (methods that are declarations only).
struct ClassDecl {
  std::string name;
  std::string super;  // Inherits: a class of the script or one the host knows ("" none)
  int line = 0, superLine = 0, superColumn = 0;
  bool isInterface = false;
  std::vector<std::string> interfaces;  // Implements
  std::vector<std::unique_ptr<Function>> methods;
  std::vector<PropertyDecl> properties;
  struct Constant {
    std::unique_ptr<Stmt> stmt;
    bool isPrivate = false, isProtected = false;
  };
  std::vector<Constant> constants;
  std::vector<EventDecl> events;
};

struct Program {
  std::vector<std::unique_ptr<Function>> functions;
  std::vector<std::unique_ptr<Module>> modules;
  Block main;
  std::vector<std::unique_ptr<ClassDecl>> classes;
  std::vector<std::unique_ptr<EnumDecl>> enums;  // of the script, its modules and its classes
};

}  // namespace script
