// The floors of the members: classes with the same tables as the plug-in's whose functions do
// nothing, so that a call into one costs what the host itself costs.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "frame.h"

namespace bench {

namespace {

// Functions that do nothing, for any argument list: on i386 the caller clears the stack.
// One answers zero in the integer registers (every integer, pointer and handle result), the
// other on the floating-point stack (single and double results).
uint64_t NopWord() { return 0; }
double NopFloat() { return 0; }

void* NopFor(std::string_view type) {
  std::string t(type);
  for (char& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return t == "double" || t == "single" ? reinterpret_cast<void*>(&NopFloat)
                                        : reinterpret_cast<void*>(&NopWord);
}

// Storage that stays where it is for the life of the run (the host keeps the records).
template <class T>
T* Keep(std::vector<T> items) {
  static std::deque<std::vector<char>> store;
  store.emplace_back(sizeof(T) * (items.size() + 1));
  T* at = reinterpret_cast<T*>(store.back().data());
  std::copy(items.begin(), items.end(), at);
  return at;
}
const char* KeepText(const std::string& s) {
  static std::deque<std::string> texts;
  return texts.emplace_back(s).c_str();
}

// The floor of a member that answers a list of objects of a class: the host's part of the
// answer, the same number of objects (SetListFloorLength) made through the host as the
// plug-in makes them: an array, then for each object PluginNewInstance with the class's
// name from the plug-in's own record, the insert and the unlock. Nothing of the platform.
long gListLength = 0;
constexpr int kListClasses = 4;
std::string gListClass[kListClasses];
template <int K>
REALarray ObjectListFloor() {
  static auto create = reinterpret_cast<REALarray (*)(int32_t, int32_t)>(
      host::Host::Resolve("RuntimeArrayCreateSingleDimBoundedArray"));
  static auto insertProc = reinterpret_cast<RuntimeArrayInsertProc (*)(REALarray)>(
      host::Host::Resolve("RuntimeArrayDirectGetInsertProc"));
  static auto newInstance =
      reinterpret_cast<REALobject (*)(const char*)>(host::Host::Resolve("PluginNewInstance"));
  static auto unlock = reinterpret_cast<void (*)(REALobject)>(host::Host::Resolve("REALUnlockObject"));
  REALarray array = create(REALArrayObjects, -1);
  RuntimeArrayInsertProc insert = insertProc(array);
  for (long i = 0; i < gListLength; ++i) {
    REALobject object = newInstance(gListClass[K].c_str());
    insert(array, static_cast<int32_t>(i), object);
    unlock(object);
  }
  return array;
}
template <int... K>
void* ListFloorFor(const std::string& className, std::integer_sequence<int, K...>) {
  void* const floors[] = {reinterpret_cast<void*>(&ObjectListFloor<K>)...};
  for (int k = 0; k < kListClasses; ++k) {
    if (gListClass[k] == className) return floors[k];
    if (gListClass[k].empty()) {
      gListClass[k] = className;
      return floors[k];
    }
  }
  std::fprintf(stderr, "more than %d classes of object lists\n", kListClasses);
  std::exit(2);
}

void* FloorFor(const host::Signature& signature) {
  if (signature.returnsArray) {
    if (const host::ClassInfo* listed = TheHost().FindClass(signature.returnType))
      return ListFloorFor(listed->name, std::make_integer_sequence<int, kListClasses>{});
  }
  return NopFor(signature.returnType);
}

std::vector<REALmethodDefinition> NopMethods(const std::vector<host::MethodInfo>& methods) {
  std::vector<REALmethodDefinition> out;
  for (const host::MethodInfo& m : methods) {
    REALmethodDefinition d{};
    d.function = FloorFor(m.signature);
    d.declaration = KeepText(m.declaration);
    d.mFlags = m.flags;
    out.push_back(d);
  }
  return out;
}

std::vector<REALproperty> NopProperties(const std::vector<host::PropertyInfo>& properties) {
  std::vector<REALproperty> out;
  for (const host::PropertyInfo& p : properties) {
    REALproperty d{};
    d.name = KeepText(p.name);
    d.type = KeepText(p.type);
    // The host's standard accessor is the host's own work: kept as it is.
    d.getter = p.getter == REALstandardGetter ? p.getter : p.getter ? NopFor(p.type) : nullptr;
    d.setter = p.setter == REALstandardGetter ? p.setter
               : p.setter                     ? reinterpret_cast<void*>(&NopWord)
                                              : nullptr;
    d.param = p.param;
    out.push_back(d);
  }
  return out;
}

}  // namespace

void SetListFloorLength(long objects) { gListLength = objects; }

std::string FloorOf(const std::string& className) {
  static std::map<std::string, std::string> made;
  if (auto it = made.find(className); it != made.end()) return it->second;
  host::Host& h = TheHost();
  const host::ClassInfo* info = h.FindClass(className);
  if (!info) {
    std::fprintf(stderr, "no class %s\n", className.c_str());
    std::exit(2);
  }
  std::string name = className + "Floor";
  auto methods = NopMethods(info->methods), shared = NopMethods(info->sharedMethods);
  auto properties = NopProperties(info->properties), sharedProperties = NopProperties(info->sharedProperties);
  REALclassDefinition def{};
  def.version = 12;
  def.name = KeepText(name);
  def.dataSize = info->dataSize;
  def.mFlags = info->flags;
  def.constructor = info->constructor ? reinterpret_cast<void*>(&NopWord) : nullptr;
  def.destructor = info->destructor ? reinterpret_cast<void*>(&NopWord) : nullptr;
  def.methods = Keep(methods);
  def.methodCount = static_cast<uint32_t>(methods.size());
  def.sharedMethods = Keep(shared);
  def.sharedMethodCount = static_cast<uint32_t>(shared.size());
  def.properties = Keep(properties);
  def.propertyCount = static_cast<uint32_t>(properties.size());
  def.sharedProperties = Keep(sharedProperties);
  def.sharedPropertyCount = static_cast<uint32_t>(sharedProperties.size());
  h.RegisterClass(Keep(std::vector<REALclassDefinition>{def}));
  made[className] = name;
  return name;
}

}  // namespace bench
