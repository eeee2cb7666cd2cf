// Class registration: a class record read into the tables calls by declaration use.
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

Class* Host::Impl::Find(std::string_view name) const {
  auto it = byName.find(name);
  return it == byName.end() ? nullptr : it->second;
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

}  // namespace host
