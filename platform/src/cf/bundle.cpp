// Bundles and frameworks whose executables are ELF shared objects, loaded with dlopen.
// A framework's executable is <Name>.framework/<Name>; a bundle's is
// Contents/MacOS/<CFBundleExecutable of Contents/Info.plist>.
#include <dlfcn.h>
#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "cf/string.h"
#include "cf/url.h"
#include "log.h"
#include "quartz/quartz.h"

using namespace platform;
using namespace platform::cf;

namespace {

constexpr CFTypeID BundleType() { return IdOf(Type::CFBundle); }

bool IsDirectory(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a directory counts; a path that cannot be read does
  // not.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string BaseName(const std::string& path) {
  // Without a slash, npos + 1 wraps to 0 and the whole path is the name. Only the last extension
  // goes: "/L/A.b.bundle" gives "A.b".
  std::string name = path.substr(path.find_last_of('/') + 1);
  auto dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

bool EndsWith(const std::string& s, const std::string& suffix) {
  // The size test comes first, since the subtraction would wrap for a string shorter than the
  // suffix.
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The CFBundleExecutable string of an XML property list, or the bundle's base name.
std::string ExecutableName(const std::string& bundlePath) {
  std::ifstream in(bundlePath + "/Contents/Info.plist");
  if (in) {
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    auto key = s.find("<key>CFBundleExecutable</key>");
    // The file is searched as text, not parsed. A failed search hands npos on to the next, so
    // testing the last result covers all three.
    auto open = key == std::string::npos ? key : s.find("<string>", key);
    auto close = open == std::string::npos ? open : s.find("</string>", open);
    if (close != std::string::npos) {
      // 8 is the length of "<string>". With the tag at 100 and its close at 111, the name starts
      // at 108 and is 3 characters long.
      std::string name = s.substr(open + 8, close - open - 8);
      auto first = name.find_first_not_of(" \t\n"), last = name.find_last_not_of(" \t\n");
      if (first != std::string::npos) return name.substr(first, last - first + 1);
    }
  }
  // Reached when the file cannot be opened, the key or its string is not found, or the name is
  // blank.
  return BaseName(bundlePath);
}

}  // namespace

// A bundle is its path, fixed at creation, and a handle that stays null until Load succeeds. The
// mutex guards the handle; the path needs no lock.
struct __CFBundle final : Object {
  explicit __CFBundle(std::string p) : Object(BundleType()), path(std::move(p)) {}
  // The library stays loaded after the bundle goes, as on the Mac: code may still hold its
  // function pointers.
  std::string ExecutablePath() const {
    if (EndsWith(path, ".framework")) return path + "/" + BaseName(path);
    return path + "/Contents/MacOS/" + ExecutableName(path);
  }
  bool Equal(const Object& other) const override {
    // Paths are compared as text, so two spellings of one directory make unequal bundles.
    return path == static_cast<const __CFBundle&>(other).path;
  }
  CFHashCode Hash() const override { return std::hash<std::string>()(path); }

  std::string path;
  std::mutex mutex;
  void* handle = nullptr;
};

namespace {

__CFBundle* Bundle(CFBundleRef b, const char* caller) {
  return AsMutable<__CFBundle>(b, BundleType(), caller);
}

// Holding the lock across dlopen lets threads that arrive together load once. A failure leaves the
// handle null, so the next call tries again.
bool Load(__CFBundle* b) {
  std::lock_guard lock(b->mutex);
  if (b->handle) return true;
  // RTLD_NOW makes an unresolved symbol fail here rather than at a later call. RTLD_LOCAL keeps
  // the library's symbols out of the global scope, so they are looked up through the handle.
  b->handle = dlopen(b->ExecutablePath().c_str(), RTLD_NOW | RTLD_LOCAL);
  return b->handle != nullptr;
}

// Loads the executable if need be, as the framework does. A symbol newer than the simulated
// system is not there.
void* LookUp(const char* function, CFBundleRef bundle, CFStringRef symbol) {
  return Logged<void*>(function, {Arg(bundle), Arg(symbol)}, [&]() -> void* {
    auto* b = Bundle(bundle, function);
    if (!symbol || !Load(b)) return nullptr;
    std::string name = ToUTF8(symbol);
    if (!quartz::SystemExports(name.c_str())) return nullptr;
    std::lock_guard lock(b->mutex);
    return dlsym(b->handle, name.c_str());
  });
}

}  // namespace

extern "C" {

CFTypeID CFBundleGetTypeID(void) { return BundleType(); }

CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL) {
  return Logged<CFBundleRef>("CFBundleCreate", {Arg(bundleURL)}, [&]() -> CFBundleRef {
    if (!bundleURL) return nullptr;
    auto path = FilePathOf(bundleURL);
    if (!path || !IsDirectory(*path)) return nullptr;
    return new __CFBundle(*path);
  });
}

Boolean CFBundleLoadExecutable(CFBundleRef bundle) {
  return Logged<Boolean>("CFBundleLoadExecutable", {Arg(bundle)},
                         [&]() -> Boolean { return Load(Bundle(bundle, "CFBundleLoadExecutable")); });
}

Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle) {
  auto* b = Bundle(bundle, "CFBundleIsExecutableLoaded");
  std::lock_guard lock(b->mutex);
  return b->handle != nullptr;
}

void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName) {
  return LookUp("CFBundleGetFunctionPointerForName", bundle, functionName);
}

// The address of a constant the bundle exports.
void* CFBundleGetDataPointerForName(CFBundleRef bundle, CFStringRef symbolName) {
  return LookUp("CFBundleGetDataPointerForName", bundle, symbolName);
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle) {
  return MakeFileURL(Bundle(bundle, "CFBundleCopyBundleURL")->path, true);
}

CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle) {
  // The path is worked out afresh, without checking that the file exists or loading it.
  return MakeFileURL(Bundle(bundle, "CFBundleCopyExecutableURL")->ExecutablePath(), false);
}

}  // extern "C"
