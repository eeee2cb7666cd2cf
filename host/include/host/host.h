// The simulated host: a small Xojo-like runtime that loads plug-in bundles, answers their
// entries through the resolver, keeps their classes, and calls their methods, properties,
// constructors and events by declaration, as script code would.
//
// One Host is current at a time (the resolver a plug-in receives is a plain function).
#pragma once

#include <REALplugin.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct ClassInfo;

// A value as script code holds it. String, object and array values own one reference,
// taken on copy and given up on destruction, so dropping a Value is how a test or a script
// lets go of a host handle.
class Value {
 public:
  enum class Kind { Nil, Integer, Int64, UInt32, Single, Double, Boolean, Color, Ptr, String, Object };

  Value() = default;
  // Copies of numbers, and the numbers' makers and readers below, are inline: a script's
  // interpreter copies and reads them on every step.
  Value(const Value& other) : kind_(other.kind_), v_(other.v_) {
    if (HoldsHandle()) Retain();
  }
  // Moves, and the end of a value holding no handle, are inline: calls make and drop values
  // by the handful, most of them numbers.
  Value(Value&& other) noexcept : kind_(other.kind_), v_(other.v_) {
    other.kind_ = Kind::Nil;
    other.v_.i = 0;
  }
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      if (HoldsHandle()) Release();
      kind_ = other.kind_;
      v_ = other.v_;
      other.kind_ = Kind::Nil;
      other.v_.i = 0;
    }
    return *this;
  }
  ~Value() {
    if (HoldsHandle()) Release();
  }

  static Value Int(int32_t v) { return Scalar(Kind::Integer, v); }
  static Value Int64(int64_t v) { return Scalar(Kind::Int64, v); }
  static Value UInt(uint32_t v) { return Scalar(Kind::UInt32, v); }
  static Value Single(float v) {
    Value r;
    r.kind_ = Kind::Single;
    r.v_.f = v;
    return r;
  }
  static Value Double(double v) {
    Value r;
    r.kind_ = Kind::Double;
    r.v_.d = v;
    return r;
  }
  static Value Bool(bool v) { return Scalar(Kind::Boolean, v ? 1 : 0); }
  static Value Color(uint32_t rgb) { return Scalar(Kind::Color, rgb); }
  static Value Ptr(void* p) {
    Value r;
    r.kind_ = Kind::Ptr;
    r.v_.p = p;
    return r;
  }
  static Value Str(std::string_view utf8);  // a new host string, UTF-8 (0x08000100)
  static Value AdoptString(REALstring s);   // takes over the caller's reference
  static Value RetainString(REALstring s);  // takes a reference of its own
  static Value AdoptObject(REALobject o);
  static Value RetainObject(REALobject o);
  // A new host string holding exactly these bytes, marked with `encoding`.
  static Value Bytes(std::string_view bytes, uint32_t encoding);

  // Gives up ownership without unlocking: for a handle whose reference someone else took.
  void* Detach();

  Kind kind() const { return kind_; }
  bool IsNil() const;     // Nil, or a nil string or object
  int32_t AsInt() const;  // numeric kinds converted, as the host's language would
  int64_t AsInt64() const {
    return kind_ == Kind::Integer || kind_ == Kind::Int64 || kind_ == Kind::Boolean ? v_.i : Int64Of();
  }
  uint32_t AsUInt() const;
  double AsDouble() const {
    return kind_ == Kind::Double ? v_.d : kind_ == Kind::Integer ? static_cast<double>(v_.i) : DoubleOf();
  }
  bool AsBool() const { return kind_ == Kind::Boolean ? v_.i != 0 : BoolOf(); }
  void* AsPtr() const;
  // Numeric and string readers also look into a boxed Variant object.
  std::string AsString() const;  // string kinds as UTF-8 text; numbers in their script form
  REALstring string() const;     // borrowed; null unless Kind::String
  REALobject object() const;     // borrowed; null unless Kind::Object

 private:
  bool HoldsHandle() const { return kind_ == Kind::String || kind_ == Kind::Object; }
  static Value Scalar(Kind kind, int64_t v) {
    Value r;
    r.kind_ = kind;
    r.v_.i = v;
    return r;
  }
  void Retain();
  void Release();
  int64_t Int64Of() const;  // the readers for every kind
  double DoubleOf() const;
  bool BoolOf() const;
  Kind kind_ = Kind::Nil;
  union {
    int64_t i;
    uint64_t u;
    double d;
    float f;
    void* p;
  } v_{};
};

// A script exception raised during a call (RuntimeRaiseException).
struct ExceptionInfo {
  std::string className;
  std::string message;
  int32_t errorNumber = 0;
  Value object;  // the exception object itself
};

struct CallResult {
  Value value;
  std::optional<ExceptionInfo> exception;
  std::string error;  // the host refused the call (no such member, private constructor, ...)
  bool ok() const { return !exception && error.empty(); }
};

// An argument: a value, or a variable passed byref (read before, written after the call).
struct Arg {
  Arg(Value v) : value(std::move(v)) {}  // NOLINT: implicit on purpose
  static Arg ByRef(Value& var) {
    Arg a{Value()};
    a.ref = &var;
    return a;
  }
  Value value;
  Value* ref = nullptr;
};

// A parsed declaration: "Name(a as integer, byref b as Foo, c() as string) as Type".
struct Param {
  std::string name;
  std::string type;  // as written, e.g. "integer", "CGDisplayQVJ"
  bool byRef = false;
  bool isArray = false;
  bool assigns = false;
};
struct Signature {
  std::string name;
  std::vector<Param> params;
  std::string returnType;  // empty: none
  bool returnsArray = false;
};
std::optional<Signature> ParseDeclaration(std::string_view declaration);

struct MethodInfo {
  std::string declaration;
  Signature signature;
  void* function = nullptr;
  uint32_t flags = 0;
};
struct PropertyInfo {
  std::string name;
  std::string type;
  void* getter = nullptr;  // REALstandardGetter for the host's standard getter
  void* setter = nullptr;
  uintptr_t param = 0;
};
struct ConstantInfo {
  std::string declaration;  // as registered, "kName = 1" or "kName = \"text\""
  std::string name;
  Value value;
};
struct EventInfo {
  std::string declaration;
  Signature signature;
  uintptr_t token = 0;
};
struct ClassInfo {
  std::string name;
  std::string superName;
  int32_t version = 0;      // layout the record came in: 9 or 10 to 12
  uint32_t dataSize = 0;    // as registered (already rounded by the plug-in)
  uint32_t dataOffset = 0;  // where instance data begins in the object
  uint32_t flags = 0;
  void* constructor = nullptr;  // void (*)(REALobject)
  void* destructor = nullptr;   // void (*)(REALobject)
  std::vector<PropertyInfo> properties, sharedProperties;
  std::vector<MethodInfo> methods, sharedMethods;
  std::vector<ConstantInfo> constants;
  std::vector<EventInfo> events;
  const void* record = nullptr;  // the definition record as handed to PluginRegisterClass
  bool builtin = false;          // one of the host's own classes
};

// Live handles, for leak and lock balance checks.
struct Counts {
  long objects = 0;
  long strings = 0;
  long stringLocks = 0;  // REALLockString calls not yet matched by REALUnlockString
  long stringData = 0;   // PluginGetStringData copies not yet disposed of
  bool operator==(const Counts&) const = default;
};

struct Options {
  std::optional<double> version = 2013.03;  // nullopt: the host has no "REALGetRBVersion"
  bool inRuntime = false;                   // what "REALinRuntime" answers
  // False: string storage ends right after the text, with no terminating zero, so a reader
  // that runs past the length walks off the block.
  bool zeroTerminatedStrings = true;
  // Whether arrays show their element storage at header word 2. Unset: as the version says
  // (hosts up to 2013.9 and hosts without a version show it; newer hosts do not).
  std::optional<bool> arrayStorage = std::nullopt;
  // Where the instance data of the named classes (without a superclass) begins, in place of
  // right after the 24-byte header: the host data offset the host writes into their class
  // definitions. A real host may place a class's data further in; the plug-in must address
  // it by the offset it was given. Each offset is at least 24.
  std::vector<std::pair<std::string, uint32_t>> dataOffsets = {};
};

// Element types for "RuntimeArrayCreateSingleDimBoundedArray" and Host::NewArray. Storage is
// contiguous from index 0: 4 bytes an element for int32, single, object, string and date
// (references), 8 for int64 and double, 1 for boolean.
enum ArrayType : int32_t {
  kArrayInt32 = 1,
  kArrayInt64 = 2,
  kArraySingle = 3,
  kArrayObject = REALArrayObjects,  // 4
  kArrayDouble = 5,
  kArrayString = 6,
  kArrayBoolean = 7,
  kArrayDate = 8,
};

// Variant type codes are REALplugin.h's kVar*.

// The message of `New` on a class whose Constructor is private:
//   "Cannot create an instance of <class>: its constructor is private"
std::string PrivateConstructorMessage(std::string_view className);

// For a program that runs a host (the console, the benchmarks), called once at its start: big
// blocks freed are kept for the next ones rather than handed back to the system at once. The C
// library otherwise maps every block of more than 512 KB on its own and unmaps it when it is
// freed, and gives back the top of its heap whenever 128 KB there are free, so a script that
// converts a dictionary of 100,000 entries again and again page-faults through all of its
// tables, the host's and the platform's, every time. Up to 64 MB freed stay with the process.
void KeepFreedMemory();

class Host {
 public:
  explicit Host(Options options = {});
  ~Host();  // frees what is left, then unloads the bundles
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  static Host* Current();
  // This host answers the resolver and the entries from now on (as it does once made, until
  // another host is made).
  void MakeCurrent();
  const Options& options() const;
  // The class-definition version the plug-in last passed to "RegisterPluginVersion" (0: none).
  int32_t PluginVersion() const;

  // The resolver handed to REALPluginMain.
  static void* Resolve(const char* entryName);
  void Withdraw(std::string_view entry);  // the resolver answers null for it from now on
  void Restore(std::string_view entry);
  // The resolver answers `function` for the entry from now on: a stand-in for a host that
  // breaks its contract, for the plug-in's hostile-host tests.
  void Replace(std::string_view entry, void* function);
  std::vector<std::string> EntryNames() const;
  // The host's look-up logs are kept only once switched on (tests do; a long session should
  // not), and hold the latest 65,536 names or more.
  void RecordLookups(bool on);
  // Names the resolver was asked for, in order, with repeats.
  const std::vector<std::string>& Lookups() const;
  // Declarations the plug-in asked "REALLoadObjectMethod" for, in order, with repeats.
  const std::vector<std::string>& MethodLoads() const;

  // Loads a fresh copy of the bundle's executable (Contents/MacOS/<name>) and calls its
  // REALPluginMain. False, with the reason in `error`, when it cannot.
  bool LoadBundle(const std::string& bundleDir, std::string* error = nullptr);

  // Classes: PluginRegisterClass, callable from C++ for classes a test stands in itself.
  void RegisterClass(REALclassDefinition* definition);
  const ClassInfo* FindClass(std::string_view name) const;  // case-insensitive
  std::vector<const ClassInfo*> Classes() const;            // in registration order

  // Objects.
  Value NewInstance(std::string_view className);  // as "PluginNewInstance": no scope checks
  CallResult New(std::string_view className, std::vector<Arg> args = {});  // as script's New
  const ClassInfo* ClassOf(REALobject object) const;
  static unsigned char* InstanceData(REALobject object);  // where the class's data begins
  bool IsA(REALobject object, std::string_view className) const;

  // Calls by declaration. Overloads are chosen by argument count and kinds.
  CallResult Call(const Value& self, std::string_view method, std::vector<Arg> args = {});
  CallResult CallShared(std::string_view className, std::string_view method, std::vector<Arg> args = {});
  CallResult Get(const Value& self, std::string_view property);
  CallResult Set(const Value& self, std::string_view property, Value value);
  std::optional<Value> Constant(std::string_view className, std::string_view name) const;

  // Events: a handler receives the event's arguments (the instance not included).
  using Handler = std::function<void(const std::vector<Value>& args)>;
  bool AddHandler(const Value& instance, std::string_view event, Handler handler);
  void RemoveHandler(const Value& instance, std::string_view event);
  // One turn of the event loop, on the main thread: whatever waits on the main run loop (an
  // event a plug-in queued from another thread) runs now, and the call returns at once.
  void DoEvents();

  // Arrays (objects of the host's array class).
  Value NewArray(int32_t elementType, int32_t upperBound);
  int32_t UBound(const Value& array) const;
  Value ArrayElement(const Value& array, int32_t index) const;
  bool SetArrayElement(const Value& array, int32_t index, const Value& element);
  bool AppendArrayElement(const Value& array, const Value& element);

  // Variants: a scalar boxed into a new Variant object (objects stay themselves), the value a
  // Variant holds, and its type code.
  Value Box(const Value& value);
  Value Unbox(const Value& variant);
  int32_t VarType(const Value& value);
  // A Variant of the given code holding the value as that code holds it: a currency as a
  // double, a boolean or colour as its whole 32-bit word (so 256 stays 256); a code the host
  // has no value of its own for reads as nil.
  Value BoxAs(const Value& value, int32_t code);

  // A TextEncoding of this CoreFoundation encoding number, and the number a TextEncoding
  // holds (none for anything else).
  Value NewTextEncoding(uint32_t code);
  std::optional<uint32_t> TextEncodingCode(const Value& encoding) const;

  // A FolderItem for a real path, which need not exist yet.
  Value NewFolderItem(std::string_view path);

  // A host string's bytes as stored, and its encoding (0xFFFF: unknown).
  std::string StringBytes(const Value& string) const;
  uint32_t StringEncoding(const Value& string) const;

  // Accounting.
  Counts Live() const;
  std::vector<std::string> Faults() const;  // over-released or unknown handles seen
  void ClearFaults();

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace host
