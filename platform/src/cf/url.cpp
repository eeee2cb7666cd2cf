/*
 * Implements the CFURL calls over two kinds of URL: a file URL keeps a decoded, absolute path and
 * a directory flag, and any other URL keeps just its text. MakeFileURL is where file URLs are
 * built, so each path passes through the same normalising step. Percent escapes are undone when
 * URL text is parsed and put back when the text is produced. Equality, hashing and the string form
 * all derive from that produced text. The parts are set at construction, and the calls that alter
 * a URL make a new one.
 */
#include "cf/url.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>

#include "cf/string.h"
#include "files.h"
#include "log.h"

using namespace platform;
using namespace platform::cf;

namespace {

constexpr CFTypeID UrlType() { return IdOf(Type::CFURL); }

// Strips trailing slashes but keeps the root: "/a//" becomes "/a", and "/" stays. Repeated slashes
// inside the path are left alone.
std::string Normalised(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path.empty() ? "/" : path;
}

std::string PercentEncoded(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Taken as unsigned, since a byte above 127 would otherwise be negative, which isalnum does not
  // accept and the kHex index cannot use. Each such byte of a UTF-8 character gets its own escape,
  // and "%" itself becomes "%25", so decoding restores the path.
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("/-._~!$&'()*+,;=:@", c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string PercentDecoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A "%" without two hex digits after it is kept as plain text, as in "50%" or "%zz".
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      // With the loop's own step this passes all three characters. The output is not scanned
      // again, so "%2541" gives "%41" and not "A".
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

struct __CFURL final : Object {
  explicit __CFURL(UrlParts p) : Object(UrlType()), parts(std::move(p)) {}
  ~__CFURL() override {
    if (string) CFRelease(string);
  }
  std::string Text() const {
    if (!parts.isFile) return parts.text;
    return "file://" + PercentEncoded(parts.path) + (parts.isDirectory && parts.path != "/" ? "/" : "");
  }
  bool Equal(const Object& other) const override {
    // Comparing the text makes the directory flag count: "/tmp" as a directory and "/tmp" as a
    // file are different URLs. Hash uses the same text and must stay in step with this.
    return Text() == static_cast<const __CFURL&>(other).Text();
  }
  CFHashCode Hash() const override { return std::hash<std::string>()(Text()); }

  UrlParts parts;
  mutable CFStringRef string = nullptr;  // made on first CFURLGetString, owned here
};

namespace platform::cf {

// The reference points into the URL object and is valid only as long as that object lives.
const UrlParts& PartsOf(CFURLRef url, const char* caller) {
  return As<__CFURL>(url, UrlType(), caller)->parts;
}

// Normalising drops the trailing slash that may mark a directory, so the caller has to pass that
// knowledge in isDirectory. The root is a directory whatever the flag says.
CFURLRef MakeFileURL(std::string path, bool isDirectory) {
  UrlParts p;
  p.isFile = true;
  p.path = Normalised(std::move(path));
  p.isDirectory = isDirectory || p.path == "/";
  return new __CFURL(std::move(p));
}

}  // namespace platform::cf

extern "C" {

CFTypeID CFURLGetTypeID(void) { return UrlType(); }

CFURLRef CFURLCreateWithString(CFAllocatorRef, CFStringRef URLString, CFURLRef) {
  if (!URLString) return nullptr;
  std::string text = ToUTF8(URLString);
  if (text.empty()) return nullptr;
  for (const char* prefix : {"file://localhost/", "file:///"}) {
    size_t n = std::strlen(prefix);
    if (text.compare(0, n, prefix) == 0) {
      std::string path = "/" + PercentDecoded(text.substr(n));
      return MakeFileURL(path, path.back() == '/');
    }
  }
  // Everything else, including a file URL that names another host, is kept as given, without
  // checking or decoding.
  UrlParts p;
  p.text = text;
  return new __CFURL(std::move(p));
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath, CFURLPathStyle pathStyle,
                                       Boolean isDirectory) {
  if (!filePath || pathStyle != kCFURLPOSIXPathStyle) return nullptr;
  std::string path = ToUTF8(filePath);
  if (path.empty() || path[0] != '/') return nullptr;  // relative paths would need a base
  return MakeFileURL(path, isDirectory);
}

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* buffer, CFIndex bufLen,
                                                 Boolean isDirectory) {
  if (!buffer || bufLen <= 0 || buffer[0] != '/') return nullptr;
  // The length bounds the path, so the buffer needs no terminating zero.
  return MakeFileURL(std::string(reinterpret_cast<const char*>(buffer), bufLen), isDirectory);
}

CFURLRef CFURLCreateFromFSRef(CFAllocatorRef, const struct FSRef* fsRef) {
  return Logged<CFURLRef>("CFURLCreateFromFSRef", {Arg(fsRef)}, [&]() -> CFURLRef {
    auto path = files::PathOf(fsRef);
    if (!path) return nullptr;
    struct stat st;
    // The flag is what stat finds at this moment. It follows symbolic links, so a link to a
    // directory counts as one; a path that cannot be read counts as a file.
    return MakeFileURL(*path, stat(path->c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  });
}

Boolean CFURLGetFSRef(CFURLRef url, struct FSRef* fsRef) {
  return Logged<Boolean>("CFURLGetFSRef", {Arg(url), Arg(fsRef)}, [&]() -> Boolean {
    if (!url || !fsRef) return false;
    auto& p = PartsOf(url, "CFURLGetFSRef");
    if (!p.isFile) return false;
    auto node = files::NodeOf(p.path);
    if (!node) return false;
    // The caller's fsRef is written only once the path has been resolved; the failing returns
    // above leave it untouched.
    files::MakeRef(*node, fsRef);
    return true;
  });
}

CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef url, CFStringRef pathComponent,
                                               Boolean isDirectory) {
  return Logged<CFURLRef>("CFURLCreateCopyAppendingPathComponent",
                          {Arg(url), Arg(pathComponent), Arg(isDirectory)}, [&]() -> CFURLRef {
                            if (!url || !pathComponent) return nullptr;
                            auto& p = PartsOf(url, "CFURLCreateCopyAppendingPathComponent");
                            std::string component = ToUTF8(pathComponent);
                            if (!p.isFile) {
                              // A copy, because p belongs to the URL passed in. The component is
                              // joined with one slash and not percent-encoded, and isDirectory has
                              // no effect on this kind.
                              UrlParts q = p;
                              if (q.text.empty() || q.text.back() != '/') q.text += '/';
                              q.text += component;
                              return new __CFURL(std::move(q));
                            }
                            // The root contributes nothing, or "/" and "b" would give "//b"; "/a"
                            // and "b" give "/a/b".
                            return MakeFileURL((p.path == "/" ? "" : p.path) + "/" + component, isDirectory);
                          });
}

CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef, CFURLRef url) {
  if (!url || platform::Fails("CFURLCreateCopyDeletingLastPathComponent")) return nullptr;
  auto& p = PartsOf(url, "CFURLCreateCopyDeletingLastPathComponent");
  if (!p.isFile) return nullptr;
  if (p.path == "/") return MakeFileURL("/", true);
  auto slash = p.path.find_last_of('/');
  // "/a/b" gives "/a"; for "/a" the only slash is at 0 and the parent is the root. A parent is
  // marked as a directory.
  return MakeFileURL(slash == 0 ? "/" : p.path.substr(0, slash), true);
}

CFStringRef CFURLCopyLastPathComponent(CFURLRef url) {
  if (platform::Fails("CFURLCopyLastPathComponent")) return nullptr;
  auto& p = PartsOf(url, "CFURLCopyLastPathComponent");
  if (!p.isFile) {
    auto slash = p.text.find_last_of('/');
    return MakeStringUTF8(slash == std::string::npos ? p.text : p.text.substr(slash + 1));
  }
  // The path has no trailing slash, so a directory "/a/b" gives "b" and not an empty name. The
  // root is its own last component.
  return MakeStringUTF8(p.path == "/" ? "/" : p.path.substr(p.path.find_last_of('/') + 1));
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle pathStyle) {
  auto& p = PartsOf(anURL, "CFURLCopyFileSystemPath");
  if (!p.isFile || pathStyle != kCFURLPOSIXPathStyle) return nullptr;
  return MakeStringUTF8(p.path);
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, UInt8* buffer, CFIndex maxBufLen) {
  auto& p = PartsOf(url, "CFURLGetFileSystemRepresentation");
  // Room for the terminating zero is required: "/tmp" needs 5 bytes. When the path does not fit,
  // the buffer is left untouched.
  if (!p.isFile || !buffer || maxBufLen <= 0 || p.path.size() + 1 > static_cast<size_t>(maxBufLen))
    return false;
  std::memcpy(buffer, p.path.c_str(), p.path.size() + 1);
  return true;
}

CFURLRef CFURLCopyAbsoluteURL(CFURLRef relativeURL) {
  if (platform::Fails("CFURLCopyAbsoluteURL")) return nullptr;
  // The caller gets the same object with one more reference, which it releases like a copy.
  CFRetain(relativeURL);  // every URL made here is already absolute
  return relativeURL;
}

CFStringRef CFURLGetString(CFURLRef anURL) {
  auto* u = As<__CFURL>(anURL, UrlType(), "CFURLGetString");
  if (!u->string) u->string = MakeStringUTF8(u->Text());
  // Returned without a retain: the string belongs to the URL and goes with it, so a caller that
  // needs it longer must retain it.
  return u->string;
}

Boolean CFURLHasDirectoryPath(CFURLRef anURL) {
  auto& p = PartsOf(anURL, "CFURLHasDirectoryPath");
  return p.isFile ? p.isDirectory : (!p.text.empty() && p.text.back() == '/');
}

}  // extern "C"
