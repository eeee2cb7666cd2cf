#include "files.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "cf/string.h"
#include "log.h"

namespace platform::files {
namespace {

constexpr UInt8 kTag[4] = {'Q', 'F', 'S', 'R'};
constexpr UInt32 kFirstNode = 16;

// The two maps mirror each other and only grow. A number is therefore never reused, and a path
// deleted and created again gets its old number back.
struct Table {
  std::mutex mutex;
  std::map<std::string, UInt32> nodes{{"/", kRootNodeID}};
  std::map<UInt32, std::string> paths{{kRootNodeID, "/"}};
  UInt32 next = kFirstNode;
  std::string frameworksOverride;
};
// Built on first use and never destroyed, so calls made while the process exits still find it.
Table& T() {
  static Table* t = new Table;
  return *t;
}

// Follows symbolic links, so a dangling link counts as missing. isDirectory is written only when
// the item exists.
bool Exists(const std::string& path, bool* isDirectory = nullptr) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
  return true;
}

// Resolves links, "." and "..", so different spellings of one path share a node. It fails for an
// item that does not exist.
std::optional<std::string> Canonical(const std::string& path) {
  char buf[PATH_MAX];
  if (!realpath(path.c_str(), buf)) return std::nullopt;
  return std::string(buf);
}

// "/a/b" gives "/a"; "/a", "/" and a name without a slash all give "/".
std::string Parent(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string LastComponent(const std::string& path) {
  return path == "/" ? kVolumeName : path.substr(path.find_last_of('/') + 1);
}

// Where this library lives, found at run time so that no machine's path is built in.
std::string LibraryFolder() {
  Dl_info info{};
  // Asks the loader which image holds this very function; that image is the library.
  if (!dladdr(reinterpret_cast<void*>(&LibraryFolder), &info) || !info.dli_fname) return ".";
  auto path = Canonical(info.dli_fname).value_or(info.dli_fname);
  return Parent(path);
}

}  // namespace

// The path is resolved before the lock is taken, keeping file system work outside it. Lookup and
// insertion share one lock, so two threads cannot number the same path twice.
std::optional<UInt32> NodeOf(const std::string& path) {
  auto canon = Canonical(path);
  if (!canon) return std::nullopt;
  auto& t = T();
  std::lock_guard lock(t.mutex);
  auto it = t.nodes.find(*canon);
  if (it != t.nodes.end()) return it->second;
  UInt32 id = t.next++;
  t.nodes.emplace(*canon, id);
  t.paths.emplace(id, *canon);
  return id;
}

// A table lookup only: the path may be of an item deleted since. The FSRef overload adds that
// check.
std::optional<std::string> PathOf(UInt32 node) {
  auto& t = T();
  std::lock_guard lock(t.mutex);
  auto it = t.paths.find(node);
  if (it == t.paths.end()) return std::nullopt;
  return it->second;
}

// Bytes 0 to 3 hold the tag, 4 to 7 the node in host byte order, and the rest stay zero, so two
// references to one node are identical byte for byte.
void MakeRef(UInt32 node, FSRef* ref) {
  std::memset(ref, 0, sizeof *ref);
  std::memcpy(ref->hidden, kTag, sizeof kTag);
  std::memcpy(ref->hidden + 4, &node, sizeof node);
}

std::optional<std::string> PathOf(const FSRef* ref) {
  if (!ref || std::memcmp(ref->hidden, kTag, sizeof kTag) != 0) return std::nullopt;
  UInt32 node;
  std::memcpy(&node, ref->hidden + 4, sizeof node);
  auto path = PathOf(node);
  if (!path || !Exists(*path)) return std::nullopt;
  return path;
}

}  // namespace platform::files

namespace sim {

void SetFrameworksFolder(const std::string& path) {
  auto& t = platform::files::T();
  std::lock_guard lock(t.mutex);
  t.frameworksOverride = path;
}

std::string FrameworksFolder() {
  auto& t = platform::files::T();
  {
    // Held only while the override is read; finding the library's folder touches the disk and
    // needs no lock.
    std::lock_guard lock(t.mutex);
    if (!t.frameworksOverride.empty()) return t.frameworksOverride;
  }
  return platform::files::LibraryFolder() + "/Frameworks";
}

}  // namespace sim

using namespace platform;
using namespace platform::files;

namespace {

void PascalName(const std::string& utf8, Str63 out) {
  // sizeof must name the type: as a parameter, out is a pointer, and its own size would clear only
  // a few bytes.
  std::memset(out, 0, sizeof(Str63));
  auto chars = cf::Decode(utf8, kCFStringEncodingUTF8);
  std::string roman;
  if (chars) {
    // Characters Mac Roman lacks become '?', as the File Manager's FSSpec names do.
    for (char16_t c : *chars) {
      auto one = cf::Encode(std::u16string_view(&c, 1), kCFStringEncodingMacRoman);
      roman += one ? *one : std::string("?");
    }
  }
  // A Str63 is a length byte and up to 63 characters, so a 70-character name is cut to 63.
  size_t n = roman.size() > 63 ? 63 : roman.size();
  out[0] = static_cast<unsigned char>(n);
  std::memcpy(out + 1, roman.data(), n);
}

}  // namespace

extern "C" {

OSErr FSFindFolder(FSVolumeRefNum vRefNum, OSType folderType, Boolean createFolder, FSRef* foundRef) {
  return LoggedCode("FSFindFolder", {Arg(vRefNum), Arg(folderType), Arg(createFolder), Arg(foundRef)},
                    [&]() -> OSErr {
                      if (!foundRef) return paramErr;
                      if (folderType != kFrameworksFolderType) return fnfErr;
                      std::string folder = sim::FrameworksFolder();
                      bool dir = false;
                      if (!Exists(folder, &dir)) {
                        // mkdir makes the last folder only; a missing parent also ends in fnfErr.
                        if (!createFolder || mkdir(folder.c_str(), 0755) != 0) return fnfErr;
                        dir = true;
                      }
                      if (!dir) return dirNFErr;
                      auto node = NodeOf(folder);
                      if (!node) return fnfErr;
                      MakeRef(*node, foundRef);
                      return noErr;
                    });
}

OSErr FSGetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo* catalogInfo,
                       HFSUniStr255* outName, FSSpec* fsSpec, FSRef* parentRef) {
  return LoggedCode("FSGetCatalogInfo",
                    {Arg(ref), Arg(whichInfo), Arg(catalogInfo), Arg(outName), Arg(fsSpec), Arg(parentRef)},
                    [&]() -> OSErr {
                      auto path = PathOf(ref);
                      if (!path) return errFSBadFSRef;
                      bool dir = false;
                      struct stat st;
                      if (stat(path->c_str(), &st) != 0) return fnfErr;
                      dir = S_ISDIR(st.st_mode);
                      const bool root = *path == "/";
                      UInt32 node = *NodeOf(*path);
                      // The root's parent is fsRtParID, which FSpMakeFSRef accepts together with
                      // the volume name to get back to "/".
                      UInt32 parentNode = root ? UInt32{fsRtParID} : NodeOf(Parent(*path)).value_or(0);
                      if (catalogInfo) {
                        std::memset(catalogInfo, 0, sizeof *catalogInfo);
                        catalogInfo->nodeFlags = dir ? UInt16{kFSNodeIsDirectoryMask} : UInt16{0};
                        catalogInfo->volume = kVolume;
                        catalogInfo->nodeID = node;
                        catalogInfo->parentDirID = parentNode;
                        // A folder keeps the zero sizes left by the memset.
                        if (!dir) {
                          catalogInfo->dataLogicalSize = static_cast<UInt64>(st.st_size);
                          // st_blocks counts units of 512 bytes whatever the volume's block size:
                          // 8 blocks are 4096 bytes.
                          catalogInfo->dataPhysicalSize = static_cast<UInt64>(st.st_blocks) * 512;
                        }
                      }
                      if (outName) {
                        auto chars = cf::Decode(LastComponent(*path), kCFStringEncodingUTF8).value_or(u"");
                        // The limit counts UTF-16 units, not characters, and no terminator is
                        // written.
                        size_t n = chars.size() > 255 ? 255 : chars.size();
                        outName->length = static_cast<UInt16>(n);
                        std::memcpy(outName->unicode, chars.data(), n * sizeof(UniChar));
                      }
                      if (fsSpec) {
                        fsSpec->vRefNum = kVolume;
                        fsSpec->parID = static_cast<SInt32>(parentNode);
                        // This name can lose information, by the cut at 63 or by '?', and such a
                        // spec may not lead back to the item.
                        PascalName(LastComponent(*path), fsSpec->name);
                      }
                      if (parentRef) {
                        // The root has no parent: its parent reference is no valid FSRef.
                        if (root)
                          std::memset(parentRef, 0, sizeof *parentRef);
                        else
                          MakeRef(parentNode, parentRef);
                      }
                      return noErr;
                    });
}

// Turns a spec back into a reference by joining the parent's path and the name. The item must
// exist, because NodeOf numbers nothing that is missing.
OSErr FSpMakeFSRef(const FSSpec* source, FSRef* newRef) {
  return LoggedCode("FSpMakeFSRef", {Arg(source), Arg(newRef)}, [&]() -> OSErr {
    if (!source || !newRef) return paramErr;
    if (source->vRefNum != kVolume) return nsvErr;
    // The first byte is the length, and no terminator is expected.
    std::string name(reinterpret_cast<const char*>(source->name + 1), source->name[0]);
    auto chars = cf::Decode(name, kCFStringEncodingMacRoman);
    auto utf8 = chars ? cf::Encode(*chars, kCFStringEncodingUTF8) : std::nullopt;
    if (!utf8) return bdNamErr;
    std::string path(1, '/');
    if (source->parID == fsRtParID) {
      if (*utf8 != kVolumeName) return fnfErr;
    } else {
      auto parent = PathOf(static_cast<UInt32>(source->parID));
      if (!parent || !Exists(*parent)) return dirNFErr;
      path = *parent;
      // The root already ends in a slash: "/Users" and "x" give "/Users/x", while "/" and "x" give
      // "/x".
      if (path != "/") path.push_back('/');
      path.append(*utf8);
    }
    auto node = NodeOf(path);
    if (!node) return fnfErr;
    MakeRef(*node, newRef);
    return noErr;
  });
}

// A relative path is taken from the current folder. ref and isDirectory are written only on
// success.
OSStatus FSPathMakeRef(const UInt8* path, FSRef* ref, Boolean* isDirectory) {
  return LoggedCode("FSPathMakeRef", {Arg(reinterpret_cast<const char*>(path)), Arg(ref), Arg(isDirectory)},
                    [&]() -> OSStatus {
                      if (!path || !ref) return paramErr;
                      bool dir = false;
                      std::string p(reinterpret_cast<const char*>(path));
                      if (!Exists(p, &dir)) return fnfErr;
                      auto node = NodeOf(p);
                      if (!node) return fnfErr;
                      MakeRef(*node, ref);
                      if (isDirectory) *isDirectory = dir;
                      return noErr;
                    });
}

OSStatus FSRefMakePath(const FSRef* ref, UInt8* path, UInt32 pathBufferSize) {
  return LoggedCode("FSRefMakePath", {Arg(ref), Arg(path), Arg(pathBufferSize)}, [&]() -> OSStatus {
    auto p = PathOf(ref);
    if (!p) return errFSBadFSRef;
    // The terminator counts: "/usr" needs 5 bytes, and with 4 nothing is written.
    if (!path || p->size() + 1 > pathBufferSize) return paramErr;
    std::memcpy(path, p->c_str(), p->size() + 1);
    return noErr;
  });
}

}  // extern "C"
