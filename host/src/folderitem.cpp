// FolderItem: a file or folder by its real path, existing or not yet, and the four entries
// that turn FolderItems into File Manager references and back.
#include <CoreServices/CoreServices.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "internal.h"

namespace host {

namespace {

// Each object is one owned string, reached through PathSlot, and each question about it is
// answered from that string when asked, so nothing read from the disk is kept. Items made by the
// members and entries go through NewItem, which lets Create run the constructor that allocates the
// string and then assigns a normalised path into it. The entries take handles and records from
// outside, so PathOf, MakeRef and PathOfRef check those first, and a bad input or a File Manager
// error ends in nil or 0.
Host::Impl* H() { return Current(); }

constexpr uint32_t kUTF8 = 0x08000100;
constexpr uint32_t kUTF16 = 0x100;

// Word 0 points at the path, owned by the object.
std::string*& PathSlot(REALobject o) {
  return *reinterpret_cast<std::string**>(reinterpret_cast<unsigned char*>(o) + REALInstanceDataOffset);
}

void FolderItemConstructor(REALobject o) { PathSlot(o) = new std::string("/"); }
void FolderItemDestructor(REALobject o) {
  delete PathSlot(o);
  PathSlot(o) = nullptr;
}

// Makes a path absolute and drops trailing slashes, keeping a lone one: "a/b//" becomes "/a/b",
// and "" and "//" both become "/". ParentOf and NameOf count on this form.
std::string Normal(std::string path) {
  if (path.empty() || path[0] != '/') path = "/" + path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string ParentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  // A slash at 0 means a parent of "/", which substr(0, 0) would give as empty; "/a/b" has its
  // last slash at 2 and gives "/a".
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  return path == "/" ? "" : path.substr(path.find_last_of('/') + 1);
}

bool Exists(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link whose target is gone counts as not existing.
  return stat(path.c_str(), &st) == 0;
}

Class* FolderItemClass() { return H() ? H()->Find("FolderItem") : nullptr; }

// The path of a live FolderItem, or nothing.
std::optional<std::string> PathOf(REALobject o, const char* who) {
  if (!H() || !o) return std::nullopt;
  // Liveness comes before the slot is read, since a freed handle's memory may hold anything. A
  // null object answers nothing, without a fault.
  if (!H()->Live(o)) {
    H()->Fault(std::string(who) + ": unknown or freed object");
    return std::nullopt;
  }
  Class* c = FolderItemClass();
  if (!c || !H()->IsA(o, c) || !PathSlot(o)) return std::nullopt;
  return *PathSlot(o);
}

REALobject NewItem(const std::string& path) {
  Class* c = FolderItemClass();
  if (!c) return nullptr;
  REALobject o = H()->Create(c);
  *PathSlot(o) = Normal(path);
  return o;
}

void SetPath(REALobject o, REALstring path) { *PathSlot(o) = Normal(H()->Utf8(path)); }
REALstring NativePathGet(REALobject o, uintptr_t) {
  return static_cast<REALstring>(Value::Str(*PathSlot(o)).Detach());
}
REALstring NameGet(REALobject o, uintptr_t) {
  return static_cast<REALstring>(Value::Str(NameOf(*PathSlot(o))).Detach());
}
RBBoolean ExistsGet(REALobject o, uintptr_t) { return Exists(*PathSlot(o)) ? 1 : 0; }
REALobject ParentGet(REALobject o, uintptr_t) {
  // The root answers nil; ParentOf gives "/" for "/", so a walk upwards would otherwise never end.
  return *PathSlot(o) == "/" ? nullptr : NewItem(ParentOf(*PathSlot(o)));
}

REALobject Child(REALobject o, REALstring name) {
  const std::string& path = *PathSlot(o);
  // The root contributes no text, or "/" and "usr" would join as "//usr".
  return NewItem((path == "/" ? "" : path) + "/" + H()->Utf8(name));
}

// The folder's items in name order, counted from 1; nil past the last.
REALobject TrueItem(REALobject o, int32_t index) {
  std::vector<std::string> names;
  // A path that cannot be opened as a folder leaves the list empty, so every index answers nil.
  if (DIR* dir = opendir(PathSlot(o)->c_str())) {
    while (dirent* e = readdir(dir)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.emplace_back(e->d_name);
    }
    closedir(dir);
  }
  // readdir promises no order, so the sort is what makes an index repeatable. It compares bytes:
  // "B" comes before "a".
  std::sort(names.begin(), names.end());
  if (index < 1 || static_cast<size_t>(index) > names.size()) return nullptr;
  const std::string& path = *PathSlot(o);
  return NewItem((path == "/" ? "" : path) + "/" + names[static_cast<size_t>(index) - 1]);
}

REALproperty gFolderItemProperties[] = {
    {nullptr, "NativePath", "String", 0, Fn(NativePathGet), nullptr, 0, nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "Name", "String", 0, Fn(NameGet), nullptr, 0, nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "Exists", "Boolean", 0, Fn(ExistsGet), nullptr, 0, nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "Parent", "FolderItem", 0, Fn(ParentGet), nullptr, 0, nullptr, 0, nullptr, 0, nullptr},
};
REALmethodDefinition gFolderItemMethods[] = {
    {Fn(SetPath), nullptr, "Constructor(path as String)", REALconsoleSafe, 0, nullptr},
    {Fn(Child), nullptr, "Child(name as String) as FolderItem", REALconsoleSafe, 0, nullptr},
    {Fn(TrueItem), nullptr, "TrueItem(Index as integer) as Folderitem", REALconsoleSafe, 0, nullptr},
};
REALclassDefinition gFolderItem = [] {
  REALclassDefinition d{};
  d.version = 12;
  d.name = "FolderItem";
  d.dataSize = sizeof(std::string*);
  d.constructor = Fn(FolderItemConstructor);
  d.destructor = Fn(FolderItemDestructor);
  d.properties = gFolderItemProperties;
  d.propertyCount = sizeof gFolderItemProperties / sizeof gFolderItemProperties[0];
  d.methods = gFolderItemMethods;
  d.methodCount = sizeof gFolderItemMethods / sizeof gFolderItemMethods[0];
  d.mFlags = REALconsoleSafe;
  return d;
}();

// Fails for a path where nothing exists, as an FSRef can only stand for an item on disk.
bool MakeRef(const std::string& path, FSRef* ref) {
  return ref && FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), ref, nullptr) == noErr;
}

std::optional<std::string> PathOfRef(const FSRef* ref) {
  UInt8 buffer[PATH_MAX];
  if (!ref || FSRefMakePath(ref, buffer, sizeof buffer) != noErr) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(buffer));
}

// An existing item: its own reference. With a name record: its parent folder's reference
// and its own name, which also serves an item not there yet.
RBBoolean REALFSRefFromFolderItem(REALobject item, FSRef* ref, HFSUniStr255* name) {
  auto path = PathOf(item, "REALFSRefFromFolderItem");
  if (!path) return 0;
  if (!name) return MakeRef(*path, ref) ? 1 : 0;
  // The root has no parent folder or name to give, so it is refused in this form.
  if (*path == "/" || !MakeRef(ParentOf(*path), ref)) return 0;
  std::string units = Convert(NameOf(*path), kUTF8, kUTF16).value_or("");
  // Convert gives bytes, two to a UTF-16 unit: "abc" is 6 bytes and length 3. 255 units is all the
  // record's array holds.
  size_t count = std::min<size_t>(units.size() / 2, 255);
  name->length = static_cast<UInt16>(count);
  std::memcpy(name->unicode, units.data(), count * 2);
  return 1;
}

RBBoolean REALFSSpecFromFolderItem(FSSpec* spec, REALobject item) {
  auto path = PathOf(item, "REALFSSpecFromFolderItem");
  FSRef ref;
  if (!path || !spec || !MakeRef(*path, &ref)) return 0;
  return FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, spec, nullptr) == noErr ? 1 : 0;
}

// The item of that name in the parent folder; no name or an empty one: the folder itself.
REALobject REALFolderItemFromParentFSRef(const FSRef* parent, const HFSUniStr255* name) {
  if (!H()) return nullptr;
  auto folder = PathOfRef(parent);
  if (!folder) return nullptr;
  if (!name || name->length == 0) return NewItem(*folder);
  // The length counts units, not bytes, and is held to the array's 255 so that a larger one is not
  // read past its end.
  std::string units(reinterpret_cast<const char*>(name->unicode), std::min<size_t>(name->length, 255) * 2);
  auto utf8 = Convert(units, kUTF16, kUTF8);
  if (!utf8) return nullptr;
  return NewItem((*folder == "/" ? "" : *folder) + "/" + *utf8);
}

REALobject FolderItemFromFSSpec(const FSSpec* spec) {
  FSRef ref;
  // An FSRef is needed on the way, so a spec for an item not there yet answers nil.
  if (!H() || !spec || FSpMakeFSRef(spec, &ref) != noErr) return nullptr;
  auto path = PathOfRef(&ref);
  return path ? NewItem(*path) : nullptr;
}

}  // namespace

void Host::Impl::RegisterFolderItem() {
  Register(&gFolderItem, true);
  // emplace leaves an entry already in the table under the same name as it is.
  entries.emplace("REALFSRefFromFolderItem", Fn(REALFSRefFromFolderItem));
  entries.emplace("REALFSSpecFromFolderItem", Fn(REALFSSpecFromFolderItem));
  entries.emplace("REALFolderItemFromParentFSRef", Fn(REALFolderItemFromParentFSRef));
  entries.emplace("FolderItemFromFSSpec", Fn(FolderItemFromFSSpec));
}

Value Host::NewFolderItem(std::string_view path) {
  Class* c = impl_->Find("FolderItem");
  if (!c) return Value();
  REALobject o = impl_->Create(c);
  *PathSlot(o) = Normal(std::string(path));
  return Value::AdoptObject(o);
}

}  // namespace host
