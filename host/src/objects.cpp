// Classes, objects, strings and arrays: the host's own bookkeeping.
#include <sim/text.h>

#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace host {

namespace {

// Tokens are unique across hosts, so a plug-in holding a stale token finds nothing.
uintptr_t gNextToken = 0x7000;

// Member records come in two layouts; `Rec` picks the right stride.
template <typename Current, typename Old>
const Current* At(const void* base, uint32_t i, bool old) {
  size_t stride = old ? sizeof(Old) : sizeof(Current);
  return reinterpret_cast<const Current*>(static_cast<const unsigned char*>(base) + stride * i);
}

std::vector<PropertyInfo> Properties(const void* records, uint32_t count, bool old) {
  std::vector<PropertyInfo> out;
  if (!records) return out;
  for (uint32_t i = 0; i < count; ++i) {
    // The version 9 record is the leading words: the fields read here are in both.
    const REALproperty* p = At<REALproperty, REALproperty9>(records, i, old);
    out.push_back({p->name ? p->name : "", p->type ? p->type : "", p->getter, p->setter, p->param});
  }
  return out;
}

std::vector<MethodInfo> Methods(const void* records, uint32_t count, bool old) {
  std::vector<MethodInfo> out;
  if (!records) return out;
  for (uint32_t i = 0; i < count; ++i) {
    const REALmethodDefinition* m = At<REALmethodDefinition, REALmethodDefinition9>(records, i, old);
    MethodInfo info;
    info.declaration = m->declaration ? m->declaration : "";
    if (auto sig = ParseDeclaration(info.declaration)) info.signature = *sig;
    info.function = m->function;
    info.flags = m->mFlags;
    out.push_back(std::move(info));
  }
  return out;
}

Value ConstantValue(std::string_view text) {
  size_t b = text.find_first_not_of(" \t");
  size_t e = text.find_last_not_of(" \t");
  if (b == std::string_view::npos) return Value();
  text = text.substr(b, e + 1 - b);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    return Value::Str(text.substr(1, text.size() - 2));
  std::string s(text);
  if (s.size() > 2 && s[0] == '&' && (s[1] == 'h' || s[1] == 'H')) {
    return Value::Int64(static_cast<int64_t>(std::strtoull(s.c_str() + 2, nullptr, 16)));
  }
  if (EqualsIgnoreCase(s, "true") || EqualsIgnoreCase(s, "false"))
    return Value::Bool(EqualsIgnoreCase(s, "true"));
  if (s.find_first_of(".eE") != std::string::npos) return Value::Double(std::strtod(s.c_str(), nullptr));
  long long v = std::strtoll(s.c_str(), nullptr, 10);
  if (v >= INT32_MIN && v <= INT32_MAX) return Value::Int(static_cast<int32_t>(v));
  return Value::Int64(v);
}

// "kName = 1", "kName as Integer = 1", "kName = \"text\"".
ConstantInfo ParseConstant(const char* declaration) {
  ConstantInfo c;
  c.declaration = declaration ? declaration : "";
  std::string_view d = c.declaration;
  size_t eq = d.find('=');
  std::string_view left = d.substr(0, eq);
  size_t b = left.find_first_not_of(" \t");
  size_t e = b == std::string_view::npos ? b : left.find_first_of(" \t", b);
  if (b != std::string_view::npos)
    c.name = std::string(left.substr(b, e == std::string_view::npos ? e : e - b));
  if (eq != std::string_view::npos) c.value = ConstantValue(d.substr(eq + 1));
  return c;
}

}  // namespace

std::string PrivateConstructorMessage(std::string_view className) {
  return "Cannot create an instance of " + std::string(className) + ": its constructor is private";
}

// ---------------------------------------------------------------------------------------
// Classes

Class* Host::Impl::Find(std::string_view name) const {
  // A plug-in asks for the same few classes over and over, by the same spelling.
  if (lastFound.second && name == lastFound.first) return lastFound.second;
  auto it = byName.find(name);
  if (it == byName.end()) return nullptr;
  lastFound.first.assign(name);  // into the capacity it has
  lastFound.second = it->second;
  return it->second;
}

Class* Host::Impl::FindAndKeep(const char* name) const {
  Class* c = Find(std::string_view(name));
  if (!c) return nullptr;  // a class registered later must still be found: misses are not kept
  foundNames.Keep(name, c, Fixed(name));
  return c;
}

void Host::Impl::ForgetFound() const {
  lastFound.second = nullptr;
  foundNames.Clear();
}

Class* Host::Impl::Register(REALclassDefinition* def, bool builtin) {
  if (!def) return nullptr;
  const bool old = def->version == 9;
  auto cls = std::make_unique<Class>();
  ClassInfo& info = cls->info;
  info.name = def->name ? def->name : "";
  info.superName = def->superName ? def->superName : "";
  info.version = static_cast<int32_t>(def->version);
  info.dataSize = def->dataSize;
  info.flags = def->mFlags;
  info.constructor = def->constructor;
  info.destructor = def->destructor;
  info.record = def;
  info.builtin = builtin;
  if (!info.superName.empty()) {
    cls->super = Find(info.superName);
    if (!cls->super) Fault("class " + info.name + ": unknown superclass " + info.superName);
  }
  // A subclass's own data follows its superclass's.
  info.dataOffset = cls->super ? cls->super->objectSize : static_cast<uint32_t>(REALInstanceDataOffset);
  if (!cls->super) {
    for (const auto& [name, offset] : options.dataOffsets) {
      if (EqualsIgnoreCase(name, info.name) && offset >= REALInstanceDataOffset) info.dataOffset = offset;
    }
  }
  cls->objectSize = info.dataOffset + info.dataSize;
  if (cls->super) cls->special = cls->super->special;
  def->forSystemUse = info.dataOffset;

  info.properties = Properties(def->properties, def->propertyCount, old);
  for (const PropertyInfo& p : info.properties) cls->propertyTypes.push_back(TypeOf(p.type, false));
  // Sized once: each interface points at its own types.
  cls->propertyCalls.resize(cls->propertyTypes.size());
  for (size_t i = 0; i < cls->propertyTypes.size(); ++i) {
    Class::Accessors& a = cls->propertyCalls[i];
    ffi_type* value = FfiType(cls->propertyTypes[i]);
    a.types[0] = &ffi_type_pointer;
    a.types[1] = &ffi_type_uint32;
    a.types[2] = value;
    ffi_prep_cif(&a.get, FFI_DEFAULT_ABI, 2, value, a.types);
    ffi_prep_cif(&a.set, FFI_DEFAULT_ABI, 3, &ffi_type_void, a.types);
  }
  info.sharedProperties = Properties(def->sharedProperties, def->sharedPropertyCount, old);
  info.methods = Methods(def->methods, def->methodCount, old);
  info.sharedMethods = Methods(def->sharedMethods, def->sharedMethodCount, old);
  if (def->constants) {
    for (uint32_t i = 0; i < def->constantCount; ++i) {
      info.constants.push_back(
          ParseConstant(At<REALconstant, REALconstant9>(def->constants, i, old)->declaration));
    }
  }
  if (def->events) {
    for (uint32_t i = 0; i < def->eventCount; ++i) {
      // For version 9 this is the plug-in's converted 8-byte copy: the token goes there.
      REALevent* e = const_cast<REALevent*>(At<REALevent, REALevent9>(def->events, i, old));
      EventInfo ev;
      ev.declaration = e->declaration ? e->declaration : "";
      if (auto sig = ParseDeclaration(ev.declaration)) ev.signature = *sig;
      ev.token = ++gNextToken;
      e->forSystemUse = ev.token;
      info.events.push_back(std::move(ev));
    }
  }
  for (const Class* c = cls.get(); c; c = c->super) {
    if (c->info.constructor) cls->constructors.insert(cls->constructors.begin(), c->info.constructor);
  }
  for (const Class* c = cls.get(); c; c = c->super) {
    if (c->info.destructor) cls->destructors.push_back(c->info.destructor);
  }
  for (const auto* list : {&info.methods, &info.sharedMethods}) {
    for (const MethodInfo& m : *list) cls->loadable.emplace(NormalizeDeclaration(m.declaration), m.function);
  }
  for (const Class* c = cls.get(); c; c = c->super) {
    for (const bool instance : {true, false}) {
      for (const MethodInfo& m : instance ? c->info.methods : c->info.sharedMethods) {
        Class::Candidate k{&m, instance, {}, TypeOf(m.signature.returnType, m.signature.returnsArray), {}};
        if (instance) k.types.push_back(&ffi_type_pointer);
        for (const Param& p : m.signature.params) {
          k.params.push_back(TypeOf(p.type, p.isArray));
          k.types.push_back(p.byRef ? &ffi_type_pointer : FfiType(k.params.back()));
        }
        cls->methodsNamed[m.signature.name].push_back(std::move(k));
      }
    }
  }
  // Each where it stays now: the interface points at its own types.
  for (auto& [name, candidates] : cls->methodsNamed) {
    for (Class::Candidate& k : candidates) {
      k.prepared = ffi_prep_cif(&k.cif, FFI_DEFAULT_ABI, static_cast<unsigned>(k.types.size()),
                                FfiType(k.result), k.types.data()) == FFI_OK;
    }
  }
  Class* raw = cls.get();
  allClasses.push_back(std::move(cls));
  ForgetFound();
  // Registering a name again replaces the class for new objects; old objects keep theirs.
  auto [at, added] = byName.emplace(info.name, raw);
  if (!added) {
    for (Class*& c : order) {
      if (c == at->second) c = raw;
    }
    at->second = raw;
    return raw;
  }
  order.push_back(raw);
  return raw;
}

// ---------------------------------------------------------------------------------------
// Objects

// A queued object's `dying` word links to the next one queued (1: none), so that it reads
// as dying meanwhile and the queue costs no allocation.
static_assert(sizeof(uintptr_t) == sizeof(uint32_t), "a queue link fits the dying word");
constexpr uint32_t kLastDoomed = 1;

void Host::Impl::Destroy(REALobject o) {
  auto* h = reinterpret_cast<ObjectHeader*>(o);
  if (destroying) {
    h->dying = doomed ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(doomed)) : kLastDoomed;
    doomed = o;
    return;
  }
  destroying = true;
  DestroyNow(o);
  while (doomed) {
    REALobject next = doomed;
    const uint32_t link = reinterpret_cast<ObjectHeader*>(next)->dying;
    doomed = link == kLastDoomed ? nullptr : reinterpret_cast<REALobject>(static_cast<uintptr_t>(link));
    DestroyNow(next);
  }
  destroying = false;
}

void Host::Impl::DestroyNow(REALobject o) {
  auto* h = reinterpret_cast<ObjectHeader*>(o);
  h->dying = 1;
  const Class* cls = h->cls;
  const uint32_t size = cls->objectSize;  // read once, before the stores that free the block
  if (cls == variantClass) {
    // The host's own Variant class has one destructor, this, run here with no call; and a
    // Variant is no array.
    EndVariant(VariantOf(o));
  } else {
    for (void* destructor : cls->destructors) reinterpret_cast<void (*)(REALobject)>(destructor)(o);
    // What few objects need is out of line, so that freeing the rest stays short.
    if (cls->special == Special::Array) FreeElements(reinterpret_cast<ArrayData*>(DataFor(o, cls)));
  }
  if (!handlers.empty()) RetireHandlersOf(o);
  objects.erase(o, BlockPool::Serves(size));
  blocks.Put(o, size);
}

void Host::Impl::FreeElements(ArrayData* a) {
  // Only references need letting go; plain elements may be narrower than a pointer.
  if (HoldsObjects(a->elementType)) {
    for (int32_t i = 0; i < a->count; ++i)
      Release(static_cast<REALobject>(reinterpret_cast<void**>(a->buffer)[i]), "array element");
  } else if (a->elementType == kArrayString) {
    for (int32_t i = 0; i < a->count; ++i)
      ReleaseString(static_cast<REALstring>(reinterpret_cast<void**>(a->buffer)[i]), "array element");
  }
  blocks.Put(a->buffer, static_cast<size_t>(a->capacity) * ElementSize(a->elementType));
}

void Host::Impl::RetireHandlersOf(REALobject o) {
  for (auto it = handlers.lower_bound({o, 0}); it != handlers.end() && it->first.first == o;)
    it = RetireHandler(it);
}

bool Host::Impl::IsA(REALobject o, const Class* c) const {
  if (!Live(o) || !c) return false;
  for (const Class* k = ClassOfObject(o); k; k = k->super) {
    if (k == c || EqualsIgnoreCase(k->info.name, c->info.name)) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------
// Strings

void Host::Impl::StringFault(const char* who) { Fault(std::string(who) + ": unknown or freed string"); }

std::string Host::Impl::Bytes(REALstring str) const {
  if (!LiveString(str)) return {};
  return std::string(Text(str));
}

// Through the platform's converter, as a host on the Mac converts with the system's.
std::optional<std::string> Convert(std::string_view bytes, uint32_t from, uint32_t to) {
  if (SameBytes(from, to)) return std::string(bytes);
  return sim::ConvertText(bytes, from, to);
}

std::string Host::Impl::Utf8(REALstring str) const {
  if (!LiveString(str)) return {};
  std::string_view bytes = Text(str);
  uint32_t enc = reinterpret_cast<const HostString*>(str)->encoding;
  if (Utf8Encoding(enc)) return std::string(bytes);
  std::optional<std::string> converted = sim::ConvertText(bytes, enc, 0x08000100);
  return converted ? std::move(*converted) : std::string(bytes);
}

// ---------------------------------------------------------------------------------------
// Arrays

REALarray Host::Impl::NewArray(int32_t type, int32_t upperBound) {
  if (type < kArrayInt32 || type > kArrayDate || upperBound < -1) return nullptr;
  REALobject o = Create(arrayClass);
  if (!o) return nullptr;
  ArrayData* a = reinterpret_cast<ArrayData*>(DataFor(o, arrayClass));
  a->elementType = type;
  const int32_t capacity = upperBound + 1 < 4 ? 4 : upperBound + 1;
  a->buffer = static_cast<unsigned char*>(blocks.Zeroed(static_cast<size_t>(capacity) * ElementSize(type)));
  if (!a->buffer) {
    Drop(o);  // no memory for the elements: no array
    return nullptr;
  }
  a->count = upperBound + 1;
  a->capacity = capacity;
  REALarray arr = reinterpret_cast<REALarray>(o);
  SyncStorage(arr);
  return arr;
}

void Host::Impl::SyncStorage(REALarray arr) {
  auto* h = reinterpret_cast<ObjectHeader*>(arr);
  h->storage = showArrayStorage
                   ? reinterpret_cast<ArrayData*>(DataFor(reinterpret_cast<REALobject>(arr), h->cls))->buffer
                   : nullptr;
}

void Host::Impl::NotAnArray(const char* who) {
  if (who) Fault(std::string(who) + ": not an array");
}

// Out of line: the message is built only when there is one to give.
void Host::Impl::OutOfBounds(const char* who, int32_t index) {
  Fault(std::string(who) + ": index " + std::to_string(index) + " out of bounds");
}

bool Host::Impl::Grow(REALarray arr, ArrayData* a) {
  const size_t size = ElementSize(a->elementType);
  const size_t used = size * static_cast<size_t>(a->count);
  if (a->capacity > INT32_MAX / 2 || static_cast<size_t>(a->capacity) * 2 > SIZE_MAX / 2 / size) return false;
  const size_t bytes = size * static_cast<size_t>(a->capacity) * 2;
  auto* grown = static_cast<unsigned char*>(blocks.Get(bytes));
  if (!grown) return false;
  std::memcpy(grown, a->buffer, used);
  std::memset(grown + used, 0, bytes - used);  // only what is not copied over
  blocks.Put(a->buffer, size * static_cast<size_t>(a->capacity));
  a->buffer = grown;
  a->capacity *= 2;
  SyncStorage(arr);  // the storage moved
  return true;
}

bool Host::Impl::SetElement(ArrayData* a, int32_t index, const Slot& value, const char* who) {
  if (!StorableElement(a, value, who)) return false;
  if (index < 0 || index >= a->count) {
    OutOfBounds(who, index);
    return false;
  }
  size_t size = ElementSize(a->elementType);
  unsigned char* at = a->buffer + size * index;
  if (HoldsObjects(a->elementType) || a->elementType == kArrayString) {
    void* old = *reinterpret_cast<void**>(at);
    if (value.p) {
      if (a->elementType == kArrayString)
        RetainString(static_cast<REALstring>(value.p));
      else
        Retain(static_cast<REALobject>(value.p));
    }
    std::memcpy(at, &value, size);
    if (a->elementType == kArrayString)
      ReleaseString(static_cast<REALstring>(old), "array element");
    else
      Release(static_cast<REALobject>(old), "array element");
    return true;
  }
  std::memcpy(at, &value, size);
  return true;
}

Slot Host::Impl::GetElement(const ArrayData* a, int32_t index, const char* who) {
  Slot s{};
  s.i64 = 0;
  if (index < 0 || index >= a->count) {
    if (who) OutOfBounds(who, index);
    return s;
  }
  size_t size = ElementSize(a->elementType);
  std::memcpy(&s, a->buffer + size * index, size);
  if (HoldsObjects(a->elementType) && s.p) {
    if (Live(s.p))
      Retain(static_cast<REALobject>(s.p));
    else
      Fault(std::string(who ? who : "array") + ": element " + std::to_string(index) + " is a freed object");
  }
  if (a->elementType == kArrayString && s.p) {
    if (LiveString(s.p))
      RetainString(static_cast<REALstring>(s.p));
    else
      Fault(std::string(who ? who : "array") + ": element " + std::to_string(index) + " is a freed string");
  }
  return s;
}

}  // namespace host
