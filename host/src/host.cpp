// Host: the public face of the runtime, the resolver, and bundle loading.
#include <CoreFoundation/CoreFoundation.h>
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "internal.h"

namespace host {

// Turns the embedding program's requests into calls on the Impl and wraps the handles that come
// back in Values. gCurrent names the one host that plug-in code reaches: Resolve is static and
// looks it up, so loading a bundle, pumping events and tearing a host down each make their host
// current first. LoadBundle maps a private copy of the executable and passes Resolve to its
// REALPluginMain, which can then fetch entries by name. Calls refused here carry error text; a
// call or property access on an object that is not live carries a NilObjectException.
Host* gCurrent = nullptr;

// Keeps freed memory in the process for reuse: requests below 32 << 20 bytes (33,554,432) come
// from the heap rather than a mapping of their own, and the heap's free top is given back only
// beyond 64 << 20 bytes.
void KeepFreedMemory() {
  // Set, these also turn off the library's own adjustment of both bounds.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

namespace {

// The type of an array's elements, made once for each kind.
const TypeSpec& ElementSpec(int32_t type) {
  // Built on the first call and kept for good, so the references returned stay valid. The order
  // must match the indices in the switch.
  static const TypeSpec kSpecs[] = {
      TypeOf("Int32", false),   TypeOf("Int64", false),  TypeOf("Single", false), TypeOf("Double", false),
      TypeOf("Boolean", false), TypeOf("String", false), TypeOf("Object", false)};
  switch (type) {
    case kArrayInt32:
      return kSpecs[0];
    case kArrayInt64:
      return kSpecs[1];
    case kArraySingle:
      return kSpecs[2];
    case kArrayDouble:
      return kSpecs[3];
    case kArrayBoolean:
      return kSpecs[4];
    case kArrayString:
      return kSpecs[5];
    default:
      return kSpecs[6];
  }
}

CallResult Refused(std::string error) {
  CallResult r;
  r.error = std::move(error);
  return r;
}

}  // namespace

Host::Host(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->self = this;
  impl_->options = options;
  // An explicit arrayStorage wins; without one, no version or 2013 gives true and 2014 gives
  // false.
  impl_->showArrayStorage = options.arrayStorage.value_or(!options.version || *options.version <= 2013.9);
  SetCurrent(this);
  impl_->InstallEntries();
  impl_->RegisterBuiltins();
}

Host::~Host() {
  Host* previous = gCurrent;
  SetCurrent(this);  // destructors running now call back into this host
  Impl& h = *impl_;
  if (h.stray) h.Release(h.stray, nullptr);
  h.stray = nullptr;
  // Repeated because a destructor may also make new objects; they go whatever references are still
  // counted.
  while (!h.objects.empty()) {
    // A destructor may free others, so each is checked again before it goes.
    for (const void* o : h.objects.All()) {
      if (h.Live(o)) h.Destroy(static_cast<REALobject>(const_cast<void*>(o)));
    }
  }
  h.handlers.clear();
  h.retired.clear();
  // Strings go after the objects, whose destructors may still use or release them.
  for (const void* s : h.strings.All()) h.FreeString(static_cast<HostString*>(const_cast<void*>(s)));
  // A host never unloads a plug-in: its code stays mapped for the life of the process, so
  // whatever it keeps (records the host was handed, callbacks it registered) stays valid.
  h.bundles.clear();
  // A host that was current itself leaves none current, not a pointer to freed memory.
  SetCurrent(previous == this ? nullptr : previous);
  // Values still inside the tables (constants) find no host of theirs now, and let go quietly.
  Host* keep = gCurrent;
  SetCurrent(nullptr);
  // Reset by hand, since the member's own destruction would come only after the other host is
  // current again.
  impl_.reset();
  SetCurrent(keep);
}

Host* Host::Current() { return gCurrent; }
void Host::MakeCurrent() { SetCurrent(this); }
const Options& Host::options() const { return impl_->options; }
int32_t Host::PluginVersion() const { return impl_->pluginVersion; }

void* Host::Resolve(const char* entryName) {
  Impl* h = host::Current();
  if (!h || !entryName) return nullptr;
  std::string_view name(entryName);
  // Logged before the tests below, so names answered with null are recorded too.
  h->lookups.Add(entryName);
  // A withdrawn name looks absent while its function stays in entries, which is how Restore can
  // bring it back.
  if (h->withdrawn.count(name)) return nullptr;
  if (name == "REALGetRBVersion" && !h->options.version) return nullptr;
  auto it = h->entries.find(name);
  return it == h->entries.end() ? nullptr : it->second;
}

void Host::Withdraw(std::string_view entry) { impl_->withdrawn.insert(std::string(entry)); }
void Host::Restore(std::string_view entry) {
  auto it = impl_->withdrawn.find(entry);
  if (it != impl_->withdrawn.end()) impl_->withdrawn.erase(it);
}
// Adds the entry if there is none. Pointers already handed out by Resolve do not change, and a
// withdrawn name stays withdrawn.
void Host::Replace(std::string_view entry, void* function) { impl_->entries[std::string(entry)] = function; }
std::vector<std::string> Host::EntryNames() const {
  std::vector<std::string> names;
  for (const auto& [name, fn] : impl_->entries) names.push_back(name);
  return names;
}
void Host::RecordLookups(bool on) {
  impl_->lookups.on = on;
  impl_->methodLoads.on = on;
}
const std::vector<std::string>& Host::Lookups() const { return impl_->lookups.names; }
const std::vector<std::string>& Host::MethodLoads() const { return impl_->methodLoads.names; }

bool Host::LoadBundle(const std::string& bundleDir, std::string* error) {
  namespace fs = std::filesystem;
  auto fail = [&](std::string why) {
    if (error) *error = bundleDir + ": " + why;
    return false;
  };
  fs::path contents = fs::path(bundleDir) / "Contents";
  fs::path executable;
  std::ifstream plist(contents / "Info.plist");
  if (plist) {
    std::stringstream text;
    text << plist.rdbuf();
    std::smatch m;
    std::string s = text.str();
    static const std::regex key(R"(<key>\s*CFBundleExecutable\s*</key>\s*<string>\s*([^<]*?)\s*</string>)");
    if (std::regex_search(s, m, key)) executable = contents / "MacOS" / m[1].str();
  }
  std::error_code ec;
  if (executable.empty()) {
    std::vector<fs::path> files;
    // With ec passed, a missing folder gives an empty walk rather than an exception, and so the
    // refusal below.
    for (const auto& entry : fs::directory_iterator(contents / "MacOS", ec)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    if (files.size() != 1) return fail("no CFBundleExecutable and not exactly one file in Contents/MacOS");
    executable = files[0];
  }
  if (!fs::is_regular_file(executable, ec)) return fail("no executable " + executable.string());

  // A copy of its own, so that this load starts from fresh process-wide variables.
  std::string copy = (fs::temp_directory_path(ec) / "qvj-bundle-XXXXXX").string();
  // mkstemp fills in the X's and creates the file, which reserves the name; that is why the copy
  // must overwrite.
  int fd = mkstemp(copy.data());
  if (fd < 0) return fail("cannot make a temporary file");
  close(fd);
  if (!fs::copy_file(executable, copy, fs::copy_options::overwrite_existing, ec)) {
    fs::remove(copy, ec);
    return fail("cannot copy the executable: " + ec.message());
  }
  // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a later call;
  // RTLD_LOCAL keeps one bundle's symbols from satisfying another's.
  void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    fs::remove(copy, ec);
    return fail(why ? why : "dlopen failed");
  }
  auto main = reinterpret_cast<REALPluginMainProc>(dlsym(handle, "REALPluginMain"));
  if (!main) {
    dlclose(handle);
    fs::remove(copy, ec);
    return fail("no REALPluginMain");
  }
  // The mapping keeps the code; the file is not needed any more.
  fs::remove(copy, ec);
  impl_->bundles.push_back({handle, copy});
  // The resolver answers for the current host, so this must come before main; the host stays
  // current afterwards.
  SetCurrent(this);
  main(&Host::Resolve);
  return true;
}

void Host::RegisterClass(REALclassDefinition* definition) { impl_->Register(definition, false); }

const ClassInfo* Host::FindClass(std::string_view name) const {
  Class* c = impl_->Find(name);
  return c ? &c->info : nullptr;
}

std::vector<const ClassInfo*> Host::Classes() const {
  std::vector<const ClassInfo*> out;
  for (Class* c : impl_->order) out.push_back(&c->info);
  return out;
}

// Create runs the class's own constructor functions but no script Constructor method, which is
// New's part.
Value Host::NewInstance(std::string_view className) {
  Class* c = impl_->Find(className);
  if (!c || c->special == Special::Array) return Value();
  return Value::AdoptObject(impl_->Create(c));
}

CallResult Host::New(std::string_view className, std::vector<Arg> args) {
  Impl& h = *impl_;
  Class* c = h.Find(className);
  if (!c) return Refused("no class " + std::string(className));
  if (c->special == Special::Array) return Refused("arrays are not made with New");
  bool hasZeroArgConstructor = false, hasConstructor = false;
  if (auto named = c->methodsNamed.find(std::string_view("Constructor")); named != c->methodsNamed.end()) {
    for (const Class::Candidate& k : named->second) {  // the class's, then each superclass's
      if (!k.instance) continue;
      // One private Constructor among the instance methods, even a superclass's, refuses the whole
      // request.
      if (k.method->flags & REALScopePrivate) return Refused(PrivateConstructorMessage(c->info.name));
      hasConstructor = true;
      hasZeroArgConstructor |= k.params.empty();
    }
  }
  if (!args.empty() && !hasConstructor) {
    return Refused(c->info.name + " has no constructor taking " + std::to_string(args.size()) + " arguments");
  }
  CallResult result;
  result.value = Value::AdoptObject(h.Create(c));
  // With no arguments and only Constructors that take some, none is called: FolderItem's one takes
  // a path, so New without arguments leaves the item at "/".
  if (!args.empty() || hasZeroArgConstructor) {
    CallResult r = h.CallMethod(c, result.value.object(), false, "Constructor", args, true);
    if (!r.ok()) return r;  // the half-made object goes with `result`
  }
  return result;
}

const ClassInfo* Host::ClassOf(REALobject object) const {
  return impl_->Live(object) ? &Impl::ClassOfObject(object)->info : nullptr;
}

// The object must be live: its class, and so the offset, is read straight from its header.
unsigned char* Host::InstanceData(REALobject object) {
  return reinterpret_cast<unsigned char*>(object) + Impl::ClassOfObject(object)->info.dataOffset;
}

bool Host::IsA(REALobject object, std::string_view className) const {
  return impl_->IsA(object, impl_->Find(className));
}

namespace {
CallResult NilObject(Host::Impl& h, std::string_view member) {
  CallResult r;
  // Gives Raise a frame of its own to leave the exception in, so that it touches neither a call in
  // progress nor stray. The reference the frame held passes to the result's Value.
  h.frames.push_back({});
  h.Raise("NilObjectException", "nil object used for " + std::string(member));
  REALobject e = h.frames.back().exception;
  h.frames.pop_back();
  r.exception = h.Describe(e);
  r.exception->object = Value::AdoptObject(e);
  return r;
}
}  // namespace

CallResult Host::Call(const Value& self, std::string_view method, std::vector<Arg> args) {
  REALobject o = self.object();
  if (!impl_->Live(o)) return NilObject(*impl_, method);
  return impl_->CallMethod(Impl::ClassOfObject(o), o, false, method, args);
}

CallResult Host::CallShared(std::string_view className, std::string_view method, std::vector<Arg> args) {
  Class* c = impl_->Find(className);
  if (!c) return Refused("no class " + std::string(className));
  return impl_->CallMethod(c, nullptr, true, method, args);
}

CallResult Host::Get(const Value& self, std::string_view property) {
  if (!impl_->Live(self.object())) return NilObject(*impl_, property);
  return impl_->GetLiveProperty(self.object(), property);
}

CallResult Host::Set(const Value& self, std::string_view property, Value value) {
  if (!impl_->Live(self.object())) return NilObject(*impl_, property);
  return impl_->SetLiveProperty(self.object(), property, value);
}

std::optional<Value> Host::Constant(std::string_view className, std::string_view name) const {
  // The nearest class wins, so a constant hides one of the same name in a superclass.
  for (const Class* c = impl_->Find(className); c; c = c->super) {
    for (const ConstantInfo& k : c->info.constants) {
      if (EqualsIgnoreCase(k.name, name)) return k.value;
    }
  }
  return std::nullopt;
}

Value Host::NewArray(int32_t elementType, int32_t upperBound) {
  return Value::AdoptObject(reinterpret_cast<REALobject>(impl_->NewArray(elementType, upperBound)));
}

int32_t Host::UBound(const Value& array) const {
  ArrayData* a = impl_->Array(reinterpret_cast<REALarray>(array.object()), nullptr);
  // The last valid index: 3 elements give 2. An empty array gives -1, the same as a value that is
  // no array.
  return a ? a->count - 1 : -1;
}

Value Host::ArrayElement(const Value& array, int32_t index) const {
  REALarray arr = reinterpret_cast<REALarray>(array.object());
  ArrayData* a = impl_->Array(arr, nullptr);
  if (!a || index < 0 || index >= a->count) return Value();
  return FromSlot(ElementSpec(a->elementType), impl_->GetElement(a, index, nullptr), true);
}

namespace {
// Turns a value into the form the array stores. Where a string or Variant has to be made for it,
// the slot holds only the bare pointer and keep owns it, so keep must outlive the store.
bool ElementSlot(Host::Impl& h, ArrayData* a, const Value& v, Slot& s, Value& keep) {
  // Clears all eight bytes, so a narrower value leaves nothing undefined beside it.
  s.i64 = 0;
  switch (a->elementType) {
    case kArrayInt32:
      s.i32 = v.AsInt();
      return true;
    case kArrayInt64:
      s.i64 = v.AsInt64();
      return true;
    case kArraySingle:
      s.f = static_cast<float>(v.AsDouble());
      return true;
    case kArrayDouble:
      s.d = v.AsDouble();
      return true;
    case kArrayBoolean:
      s.u8 = v.AsBool() ? 1 : 0;
      return true;
    case kArrayString:
      if (v.kind() == Value::Kind::String || v.IsNil()) {
        s.p = v.string();
      } else {
        keep = Value::Str(v.AsString());
        s.p = keep.string();
      }
      return true;
    default:
      // An object array holds only objects, so a plain number or string goes in boxed as a
      // Variant.
      if (v.kind() != Value::Kind::Object && !v.IsNil()) {
        keep = Value::AdoptObject(h.Box(v));
        s.p = keep.object();
      } else {
        s.p = v.object();
      }
      return true;
  }
}
}  // namespace

bool Host::SetArrayElement(const Value& array, int32_t index, const Value& element) {
  REALarray arr = reinterpret_cast<REALarray>(array.object());
  ArrayData* a = impl_->Array(arr, nullptr);
  if (!a || index < 0 || index >= a->count) return false;
  Slot s{};
  Value keep;
  ElementSlot(*impl_, a, element, s, keep);
  return impl_->SetElement(a, index, s, "SetArrayElement");
}

bool Host::AppendArrayElement(const Value& array, const Value& element) {
  REALarray arr = reinterpret_cast<REALarray>(array.object());
  ArrayData* a = impl_->Array(arr, nullptr);
  if (!a) return false;
  Slot s{};
  Value keep;
  ElementSlot(*impl_, a, element, s, keep);
  // The count is the index one past the last element: with 3 elements the new one goes in at 3.
  return impl_->Insert(arr, a, a->count, s, "AppendArrayElement");
}

Value Host::Box(const Value& value) { return Value::AdoptObject(impl_->Box(value)); }
Value Host::BoxAs(const Value& value, int32_t code) { return Value::AdoptObject(impl_->BoxAs(value, code)); }
Value Host::Unbox(const Value& variant) {
  if (variant.kind() != Value::Kind::Object) return variant;
  return impl_->Unbox(variant.object());
}
int32_t Host::VarType(const Value& value) {
  if (value.kind() == Value::Kind::Object || value.IsNil()) return impl_->VarType(value.object());
  // A plain value is boxed for the length of the call, so its code is the one its Variant would
  // have.
  Value box = Box(value);
  return impl_->VarType(box.object());
}

std::string Host::StringBytes(const Value& string) const { return impl_->Bytes(string.string()); }
uint32_t Host::StringEncoding(const Value& string) const {
  REALstring s = string.string();
  return impl_->LiveString(s) ? reinterpret_cast<HostString*>(s)->encoding : 0xFFFF;
}

Counts Host::Live() const {
  Counts c;
  c.objects = static_cast<long>(impl_->objects.size());
  c.strings = static_cast<long>(impl_->strings.size());
  c.stringLocks = impl_->stringLocks;
  c.stringData = impl_->stringData;
  return c;
}

std::vector<std::string> Host::Faults() const {
  std::vector<std::string> faults = impl_->faults;
  // Added to the copy, not the stored list, so asking twice does not repeat it: a count of 3 adds
  // one line starting with 3.
  if (long n = impl_->offThreadCalls.load())
    faults.push_back(std::to_string(n) + " calls into script code off the main thread");
  return faults;
}

void Host::ClearFaults() {
  impl_->faults.clear();
  impl_->offThreadCalls = 0;
}

void Host::DoEvents() {
  Host* previous = gCurrent;
  SetCurrent(this);
  // Zero seconds: what is ready is served and the call returns without waiting. Callbacks that run
  // here find this host current.
  CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
  SetCurrent(previous);
}

}  // namespace host
