// CFURL as CoreFoundation of 10.5 to 10.8 has it: a URL keeps the string it was made from and
// the base it is relative to; its parts are read from the string. uriparser checks that a
// string is a URL and splits its authority; the rest of the grammar is plain delimiters.
//
// Resolution against a base follows the RFC's rules as CoreFoundation applies them, which is
// the older RFC 1808 where it differs from RFC 3986 (base http://a/b/c/d;p?q):
//   - parameters (";x") are a part of their own, split from the path at its first ';': a
//     reference of parameters alone keeps the base's path (";x" gives http://a/b/c/d;x, not
//     http://a/b/c/;x), and dot segments after the ';' are left as they are;
//   - a path that begins with '/' is taken as it is, dot segments and all ("/./g" gives
//     http://a/./g, not http://a/g);
//   - ".." segments that would climb above the root stay ("../../../g" gives http://a/../g,
//     not http://a/g).
// Other readings: an empty net location or host ("file:///") is none; "" is no URL at all
// (NULL, as CFURLCreateWithString answers for it); a string uriparser finds malformed is
// refused like one with an illegal character. Component accessors answer for the URL itself
// (path, parameters, query, fragment, resource specifier) except the scheme and the net
// location's parts, which a relative URL takes from its base; CFURLCopyFileSystemPath gives
// a relative URL's relative path, CFURLGetFileSystemRepresentation resolves when asked.
#include "cf/url.h"

#include <sys/stat.h>
#include <unistd.h>
#include <uriparser/Uri.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <vector>

#include "cf/string.h"
#include "files.h"
#include "log.h"
#include "sim/sim.h"

using namespace platform;
using namespace platform::cf;

namespace {

constexpr CFTypeID UrlType() { return IdOf(Type::CFURL); }

// ---- Characters and escapes ----

// What a URL may hold as it is: RFC 2396's unreserved and reserved characters, '%' for
// escapes, '#' before the fragment, and '[' ']' around an IPv6 host.
bool IsURLCharacter(unsigned char c) {
  return c < 0x80 && (std::isalnum(c) || std::strchr("-_.!~*'()"
                                                     ";/?:@&=+$,"
                                                     "%#[]",
                                                     c));
}
// Characters escaped when a path or component is written into a URL: everything a URL
// may not hold, the escape and fragment marks, and the delimiters of parameters and query.
bool KeptInPath(unsigned char c) {
  return c < 0x80 && (std::isalnum(c) || std::strchr("-_.!~*'()"
                                                     "/:@&=+$,",
                                                     c));
}

const char kHex[] = "0123456789ABCDEF";

void AppendEscape(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

std::string EscapedPath(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (KeptInPath(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      AppendEscape(out, c);
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes escapes as UTF-8, leaving escaped each character of `keep`. Nothing when an escape
// is malformed or its bytes are no UTF-8.
std::optional<std::u16string> Unescaped(const std::string& text, const std::u16string& keep) {
  std::u16string out;
  std::string literal;  // bytes as they stand, UTF-8 like the escapes
  auto flush = [&]() {
    auto chars = Decode(literal, kCFStringEncodingUTF8);
    literal.clear();
    if (!chars) return false;
    out += *chars;
    return true;
  };
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '%') {
      literal.push_back(text[i]);
      ++i;
      continue;
    }
    if (!flush()) return std::nullopt;
    // One character's escapes: as many as its first byte announces.
    auto byteAt = [&](size_t at) -> int {
      if (at + 2 >= text.size() || text[at] != '%') return -1;
      int hi = HexValue(text[at + 1]), lo = HexValue(text[at + 2]);
      return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
    };
    int first = byteAt(i);
    if (first < 0) return std::nullopt;
    size_t count = first < 0x80         ? 1
                   : (first >> 5) == 6  ? 2
                   : (first >> 4) == 14 ? 3
                   : (first >> 3) == 30 ? 4
                                        : 0;
    if (count == 0) return std::nullopt;
    std::string bytes;
    for (size_t k = 0; k < count; ++k) {
      int b = byteAt(i + 3 * k);
      if (b < 0) return std::nullopt;
      bytes.push_back(static_cast<char>(b));
    }
    auto chars = Decode(bytes, kCFStringEncodingUTF8);
    if (!chars || chars->empty()) return std::nullopt;
    if (chars->size() == 1 && keep.find((*chars)[0]) != std::u16string::npos) {
      for (char c : text.substr(i, 3 * count)) out.push_back(static_cast<unsigned char>(c));
    } else {
      out += *chars;
    }
    i += 3 * count;
  }
  if (!flush()) return std::nullopt;
  return out;
}

std::optional<std::string> UnescapedUTF8(const std::string& text) {
  auto chars = Unescaped(text, u"");
  if (!chars) return std::nullopt;
  return Encode(*chars, kCFStringEncodingUTF8);
}

std::u16string CharsOf(CFStringRef s) { return s ? Chars(s, "CFURL") : std::u16string(); }

bool SameScheme(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

// ---- Parts ----

struct Parts {
  bool hasScheme = false;
  std::string scheme;
  bool decomposable = true;
  bool hasAuthority = false;
  std::string authority;  // user:password@host:port, as written
  bool hasUser = false, hasPassword = false, hasPort = false;
  std::string user, password, host;
  SInt32 port = -1;
  size_t pathStart = 0, pathEnd = 0;  // the path, parameters excluded, in the string
  std::string path;
  bool hasParams = false, hasQuery = false, hasFragment = false;
  std::string params, query, fragment;
  std::string specifier;  // what follows the path (decomposable) or the scheme (otherwise)
};

struct UriGuard {
  UriUriA uri{};
  ~UriGuard() { uriFreeUriMembersA(&uri); }
};

std::string RangeText(const UriTextRangeA& r) {
  return r.first && r.afterLast ? std::string(r.first, r.afterLast) : std::string();
}

// The parts of a URL string; nothing when it is not one.
std::optional<Parts> Parse(const std::string& text) {
  for (unsigned char c : text)
    if (!IsURLCharacter(c)) return std::nullopt;
  UriGuard g;
  const char* errorPos = nullptr;
  if (uriParseSingleUriA(&g.uri, text.c_str(), &errorPos) != URI_SUCCESS) return std::nullopt;

  Parts p;
  size_t at = 0;
  if (g.uri.scheme.first) {
    p.hasScheme = true;
    p.scheme = RangeText(g.uri.scheme);
    at = p.scheme.size() + 1;
    if (at >= text.size() || text[at] != '/') {
      p.decomposable = false;
      p.specifier = text.substr(at);
      return p;
    }
  }
  if (text.compare(at, 2, "//") == 0) {
    p.hasAuthority = true;
    size_t end = text.find_first_of("/?#", at + 2);
    if (end == std::string::npos) end = text.size();
    p.authority = text.substr(at + 2, end - at - 2);
    if (g.uri.userInfo.first) {
      std::string info = RangeText(g.uri.userInfo);
      size_t colon = info.find(':');
      p.hasUser = true;
      p.user = info.substr(0, colon);
      if (colon != std::string::npos) {
        p.hasPassword = true;
        p.password = info.substr(colon + 1);
      }
    }
    p.host = RangeText(g.uri.hostText);
    if (p.host.size() >= 2 && p.host.front() == '[' && p.host.back() == ']')
      p.host = p.host.substr(1, p.host.size() - 2);
    std::string port = RangeText(g.uri.portText);
    if (!port.empty()) {
      p.hasPort = true;
      long value = 0;
      for (char c : port) value = value > INT_MAX / 10 ? INT_MAX : value * 10 + (c - '0');
      p.port = static_cast<SInt32>(value);
    }
    at = end;
  }
  size_t pathEnd = text.find_first_of("?#", at);
  if (pathEnd == std::string::npos) pathEnd = text.size();
  size_t semicolon = text.find(';', at);
  p.pathStart = at;
  p.pathEnd = semicolon < pathEnd ? semicolon : pathEnd;
  p.path = text.substr(at, p.pathEnd - at);
  if (semicolon < pathEnd) {
    p.hasParams = true;
    p.params = text.substr(semicolon + 1, pathEnd - semicolon - 1);
  }
  size_t hash = text.find('#', at);
  if (pathEnd < text.size() && text[pathEnd] == '?') {
    p.hasQuery = true;
    p.query = text.substr(pathEnd + 1, (hash == std::string::npos ? text.size() : hash) - pathEnd - 1);
  }
  if (hash != std::string::npos) {
    p.hasFragment = true;
    p.fragment = text.substr(hash + 1);
  }
  p.specifier = text.substr(p.pathEnd);
  return p;
}

// RFC 1808's removal of "." and ".." segments: a ".." takes the segment before it with it,
// unless that is a ".." too or the root.
std::string RemoveDotSegments(const std::string& path) {
  bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string> in, out;
  size_t start = absolute ? 1 : 0;
  while (true) {
    size_t slash = path.find('/', start);
    in.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  for (size_t i = 0; i < in.size(); ++i) {
    bool last = i + 1 == in.size();
    if (in[i] == ".") {
      if (last) out.push_back("");
    } else if (in[i] == ".." && !out.empty() && out.back() != "..") {
      out.pop_back();
      if (last) out.push_back("");
    } else {
      out.push_back(in[i]);
    }
  }
  std::string result = absolute ? "/" : "";
  for (size_t i = 0; i < out.size(); ++i) result += (i ? "/" : "") + out[i];
  return result;
}

std::string Compose(const Parts& p) {
  std::string s;
  if (p.hasScheme) s += p.scheme + ":";
  if (p.hasAuthority) s += "//" + p.authority;
  s += p.path;
  if (p.hasParams) s += ";" + p.params;
  if (p.hasQuery) s += "?" + p.query;
  if (p.hasFragment) s += "#" + p.fragment;
  return s;
}

// The string of `rel` resolved against the absolute `base`.
std::string Resolved(const std::string& relText, const Parts& rel, const Parts& base) {
  if (rel.hasScheme || !base.decomposable) return relText;
  Parts r = rel;
  r.hasScheme = base.hasScheme;
  r.scheme = base.scheme;
  if (rel.hasAuthority) return Compose(r);
  r.hasAuthority = base.hasAuthority;
  r.authority = base.authority;
  if (rel.path.empty()) {
    r.path = base.path;
    if (!rel.hasParams) {
      r.hasParams = base.hasParams;
      r.params = base.params;
      if (!rel.hasQuery) {
        r.hasQuery = base.hasQuery;
        r.query = base.query;
      }
    }
  } else if (rel.path[0] != '/') {
    size_t slash = base.path.find_last_of('/');
    std::string directory =
        slash == std::string::npos ? (base.hasAuthority ? "/" : "") : base.path.substr(0, slash + 1);
    r.path = RemoveDotSegments(directory + rel.path);
  }
  return Compose(r);
}

// ---- File paths ----

std::string FilePrefix() { return sim::SystemVersion().second <= 8 ? "file://localhost" : "file://"; }

std::string CurrentDirectory() {
  std::vector<char> buf(PATH_MAX);
  if (!getcwd(buf.data(), buf.size())) return "/";
  return buf.data();
}

// Whether a path begins with a drive: a letter, a colon, then a separator or nothing.
bool IsDrive(const std::string& path) {
  return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         (path.size() == 2 || path[2] == '/');
}

// A path of the style as a URL path (percent escapes not yet made), or nothing for a path
// the style cannot read.
std::optional<std::string> URLPathOf(std::string path, CFURLPathStyle style) {
  switch (style) {
    case kCFURLPOSIXPathStyle:
      return path;
    case kCFURLWindowsPathStyle: {
      for (char& c : path)
        if (c == '\\') c = '/';
      if (IsDrive(path)) path = "/" + path;
      return path;
    }
    case kCFURLHFSPathStyle: {
      // "Volume:folder:file" is absolute, ":folder:file" and "file" relative; each colon more
      // than one in a row climbs a folder. A '/' in an HFS name is a ':' in a POSIX one.
      std::vector<std::string> names;
      size_t start = 0;
      while (true) {
        size_t colon = path.find(':', start);
        std::string name = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        for (char& c : name)
          if (c == '/') c = ':';
        names.push_back(name);
        if (colon == std::string::npos) break;
        start = colon + 1;
      }
      bool absolute = names.size() > 1 && !names[0].empty();
      std::string out;
      size_t first = 1;
      if (absolute) {
        out = names[0] == files::kVolumeName ? "" : "/Volumes/" + names[0];
      } else if (names.size() == 1) {
        return names[0];
      }
      for (size_t i = first; i < names.size(); ++i) {
        bool last = i + 1 == names.size();
        if (names[i].empty() && !last) {
          out += absolute || !out.empty() ? "/.." : "..";
        } else {
          out += (absolute || !out.empty() ? "/" : "") + names[i];
        }
      }
      if (absolute && out.empty()) out = "/";
      return out;
    }
    default:
      return std::nullopt;
  }
}

// A decoded URL path in the style.
std::string StylePathOf(std::string path, CFURLPathStyle style) {
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  switch (style) {
    case kCFURLWindowsPathStyle: {
      if (path.size() >= 3 && path[0] == '/' && IsDrive(path.substr(1))) path = path.substr(1);
      if (path.size() == 2 && path[1] == ':') path += '/';
      for (char& c : path)
        if (c == '/') c = '\\';
      return path;
    }
    case kCFURLHFSPathStyle: {
      bool absolute = !path.empty() && path[0] == '/';
      std::vector<std::string> names;
      size_t start = absolute ? 1 : 0;
      while (start <= path.size()) {
        size_t slash = path.find('/', start);
        names.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
      }
      std::string out;
      size_t i = 0;
      if (absolute) {
        if (names.size() >= 2 && names[0] == "Volumes" && !names[1].empty()) {
          out = names[1];
          i = 2;
        } else {
          out = files::kVolumeName;
        }
        if (i >= names.size() || (names.size() == 1 && names[0].empty())) return out + ":";
      }
      for (; i < names.size(); ++i) {
        std::string name = names[i];
        for (char& c : name)
          if (c == ':') c = '/';
        out += name == ".." ? ":" : ":" + name;
      }
      return out;
    }
    default:
      return path;
  }
}

}  // namespace

struct __CFURL final : Object {
  __CFURL(std::string t, Parts p, CFURLRef b)
      : Object(UrlType()), text(std::move(t)), parts(std::move(p)), base(b) {
    if (base) CFRetain(base);
  }
  ~__CFURL() override {
    if (string) CFRelease(string);
    if (base) CFRelease(base);
  }
  bool Equal(const Object& other) const override {
    auto& o = static_cast<const __CFURL&>(other);
    if (text != o.text || (base == nullptr) != (o.base == nullptr)) return false;
    return !base || CFEqual(base, o.base);
  }
  CFHashCode Hash() const override { return std::hash<std::string>()(text); }

  std::string text;  // as given: only URL characters
  Parts parts;
  CFURLRef base;                         // retained, or null
  mutable CFStringRef string = nullptr;  // made on first CFURLGetString, owned here
};

namespace {

const __CFURL* Url(CFURLRef url, const char* caller) { return As<__CFURL>(url, UrlType(), caller); }

// A URL of a string known to be one (null when it is not after all).
CFURLRef Make(const std::string& text, CFURLRef base) {
  auto parts = Parse(text);
  if (!parts) return nullptr;
  return new __CFURL(text, std::move(*parts), parts->hasScheme ? nullptr : base);
}

// The absolute string and parts of a URL.
std::pair<std::string, Parts> Absolute(const __CFURL* u) {
  if (!u->base) return {u->text, u->parts};
  auto [baseText, baseParts] = Absolute(Url(u->base, "CFURLCopyAbsoluteURL"));
  std::string text = Resolved(u->text, u->parts, baseParts);
  auto parts = Parse(text);
  if (!parts) return {u->text, u->parts};
  return {text, *parts};
}

// The URL's parts that name where it is: its own when it has a scheme or authority, else its
// base's.
const Parts& Located(const __CFURL* u) {
  while (u->base && !u->parts.hasScheme && !u->parts.hasAuthority) u = Url(u->base, "CFURL");
  return u->parts;
}

// A copy of the URL with another path, everything around the path kept.
CFURLRef WithPath(const __CFURL* u, const std::string& path) {
  return Make(u->text.substr(0, u->parts.pathStart) + path + u->text.substr(u->parts.pathEnd), u->base);
}

// A file URL of a path in URL form (not yet escaped): an absolute one, or one relative to
// the base (the current directory when none is given).
CFURLRef MakeFromPath(std::string path, bool isDirectory, CFURLRef base) {
  if (path.empty()) return nullptr;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path[0] == '/') return platform::cf::MakeFileURL(path, isDirectory);
  std::string text = EscapedPath(path) + (isDirectory && path.back() != '/' ? "/" : "");
  // A colon in the first segment would read as a scheme.
  size_t firstSlash = text.find('/');
  size_t colon = text.find(':');
  if (colon != std::string::npos && colon < firstSlash) {
    std::string head;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == ':' && i < firstSlash) {
        head += "%3A";
      } else {
        head += text[i];
      }
    }
    text = head;
  }
  CFURLRef cwd = nullptr;
  if (!base) base = cwd = platform::cf::MakeFileURL(CurrentDirectory(), true);
  CFURLRef url = Make(text, base);
  if (cwd) CFRelease(cwd);
  return url;
}

std::optional<std::string> DecodedPath(const Parts& p) {
  if (!p.decomposable) return std::nullopt;
  return UnescapedUTF8(p.path);
}

CFStringRef CopyComponent(bool present, const std::string& text, CFStringRef leaveEscaped) {
  if (!present) return nullptr;
  if (!leaveEscaped) return MakeStringUTF8(text);
  auto chars = Unescaped(text, CharsOf(leaveEscaped));
  return chars ? MakeString(*chars) : nullptr;
}

// The last path component as written, and where it stands in the path.
bool LastComponentRange(const std::string& path, size_t* start, size_t* end) {
  size_t e = path.size();
  if (e > 1 && path[e - 1] == '/') --e;
  if (e == 0 || (e == 1 && path[0] == '/')) return false;
  size_t slash = path.find_last_of('/', e - 1);
  *start = slash == std::string::npos ? 0 : slash + 1;
  *end = e;
  return true;
}

}  // namespace

namespace platform::cf {

std::optional<std::string> FilePathOf(CFURLRef url) {
  auto [text, p] = Absolute(Url(url, "CFURL"));
  if (!p.hasScheme || !SameScheme(p.scheme, "file") || !p.decomposable) return std::nullopt;
  if (p.hasAuthority && !p.authority.empty() && !SameScheme(p.authority, "localhost")) return std::nullopt;
  auto path = UnescapedUTF8(p.path);
  if (!path || path->empty() || (*path)[0] != '/') return std::nullopt;
  while (path->size() > 1 && path->back() == '/') path->pop_back();
  return path;
}

CFURLRef MakeFileURL(std::string path, bool isDirectory) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) path = "/";
  return Make(FilePrefix() + EscapedPath(path) + (isDirectory && path != "/" ? "/" : ""), nullptr);
}

}  // namespace platform::cf

extern "C" {

CFTypeID CFURLGetTypeID(void) { return UrlType(); }

CFURLRef CFURLCreateWithString(CFAllocatorRef, CFStringRef URLString, CFURLRef baseURL) {
  if (!URLString) return nullptr;
  const std::u16string& chars = Chars(URLString, "CFURLCreateWithString");
  if (chars.empty()) return nullptr;
  for (char16_t c : chars)
    if (c >= 0x80) return nullptr;
  return Make(ToUTF8(URLString), baseURL);
}

CFURLRef CFURLCreateWithFileSystemPathRelativeToBase(CFAllocatorRef, CFStringRef filePath,
                                                     CFURLPathStyle pathStyle, Boolean isDirectory,
                                                     CFURLRef baseURL) {
  if (!filePath) return nullptr;
  auto path = URLPathOf(ToUTF8(filePath), pathStyle);
  if (!path) return nullptr;
  return MakeFromPath(*path, isDirectory, baseURL);
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef allocator, CFStringRef filePath,
                                       CFURLPathStyle pathStyle, Boolean isDirectory) {
  return CFURLCreateWithFileSystemPathRelativeToBase(allocator, filePath, pathStyle, isDirectory, nullptr);
}

CFURLRef CFURLCreateFromFileSystemRepresentationRelativeToBase(CFAllocatorRef, const UInt8* buffer,
                                                               CFIndex bufLen, Boolean isDirectory,
                                                               CFURLRef baseURL) {
  if (!buffer || bufLen <= 0) return nullptr;
  const char* bytes = reinterpret_cast<const char*>(buffer);
  return MakeFromPath(std::string(bytes, strnlen(bytes, static_cast<size_t>(bufLen))), isDirectory, baseURL);
}

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef allocator, const UInt8* buffer,
                                                 CFIndex bufLen, Boolean isDirectory) {
  return CFURLCreateFromFileSystemRepresentationRelativeToBase(allocator, buffer, bufLen, isDirectory,
                                                               nullptr);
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
    auto path = FilePathOf(url);
    if (!path) return false;
    auto node = files::NodeOf(*path);
    if (!node) return false;
    files::MakeRef(*node, fsRef);
    return true;
  });
}

CFURLRef CFURLCopyAbsoluteURL(CFURLRef relativeURL) {
  if (platform::Fails("CFURLCopyAbsoluteURL")) return nullptr;
  auto* u = Url(relativeURL, "CFURLCopyAbsoluteURL");
  if (!u->base) {
    CFRetain(relativeURL);
    return relativeURL;
  }
  auto [text, parts] = Absolute(u);
  return new __CFURL(text, parts, nullptr);
}

CFStringRef CFURLGetString(CFURLRef anURL) {
  auto* u = Url(anURL, "CFURLGetString");
  if (!u->string) u->string = MakeStringUTF8(u->text);
  return u->string;
}

CFURLRef CFURLGetBaseURL(CFURLRef anURL) { return Url(anURL, "CFURLGetBaseURL")->base; }

Boolean CFURLCanBeDecomposed(CFURLRef anURL) {
  auto* u = Url(anURL, "CFURLCanBeDecomposed");
  if (u->parts.hasScheme || !u->base) return u->parts.decomposable;
  return Absolute(u).second.decomposable;
}

CFStringRef CFURLCopyScheme(CFURLRef anURL) {
  const Parts& p = Located(Url(anURL, "CFURLCopyScheme"));
  return p.hasScheme ? MakeStringUTF8(p.scheme) : nullptr;
}

CFStringRef CFURLCopyNetLocation(CFURLRef anURL) {
  const Parts& p = Located(Url(anURL, "CFURLCopyNetLocation"));
  return p.hasAuthority && !p.authority.empty() ? MakeStringUTF8(p.authority) : nullptr;
}

CFStringRef CFURLCopyHostName(CFURLRef anURL) {
  const Parts& p = Located(Url(anURL, "CFURLCopyHostName"));
  return CopyComponent(p.hasAuthority && !p.host.empty(), p.host, CFSTR(""));
}

SInt32 CFURLGetPortNumber(CFURLRef anURL) {
  const Parts& p = Located(Url(anURL, "CFURLGetPortNumber"));
  return p.hasPort ? p.port : -1;
}

CFStringRef CFURLCopyUserName(CFURLRef anURL) {
  const Parts& p = Located(Url(anURL, "CFURLCopyUserName"));
  return CopyComponent(p.hasUser, p.user, CFSTR(""));
}

CFStringRef CFURLCopyPassword(CFURLRef anURL) {
  const Parts& p = Located(Url(anURL, "CFURLCopyPassword"));
  return CopyComponent(p.hasPassword, p.password, CFSTR(""));
}

CFStringRef CFURLCopyPath(CFURLRef anURL) {
  const Parts& p = Url(anURL, "CFURLCopyPath")->parts;
  return p.decomposable ? MakeStringUTF8(p.path) : nullptr;
}

CFStringRef CFURLCopyStrictPath(CFURLRef anURL, Boolean* isAbsolute) {
  const Parts& p = Url(anURL, "CFURLCopyStrictPath")->parts;
  bool absolute = p.decomposable && !p.path.empty() && p.path[0] == '/';
  if (isAbsolute) *isAbsolute = absolute;
  if (!p.decomposable || p.path.empty()) return nullptr;
  return MakeStringUTF8(absolute ? p.path.substr(1) : p.path);
}

CFStringRef CFURLCopyParameterString(CFURLRef anURL, CFStringRef charactersToLeaveEscaped) {
  const Parts& p = Url(anURL, "CFURLCopyParameterString")->parts;
  return CopyComponent(p.hasParams, p.params, charactersToLeaveEscaped);
}

CFStringRef CFURLCopyQueryString(CFURLRef anURL, CFStringRef charactersToLeaveEscaped) {
  const Parts& p = Url(anURL, "CFURLCopyQueryString")->parts;
  return CopyComponent(p.hasQuery, p.query, charactersToLeaveEscaped);
}

CFStringRef CFURLCopyFragment(CFURLRef anURL, CFStringRef charactersToLeaveEscaped) {
  const Parts& p = Url(anURL, "CFURLCopyFragment")->parts;
  return CopyComponent(p.hasFragment, p.fragment, charactersToLeaveEscaped);
}

CFStringRef CFURLCopyResourceSpecifier(CFURLRef anURL) {
  const Parts& p = Url(anURL, "CFURLCopyResourceSpecifier")->parts;
  return p.specifier.empty() ? nullptr : MakeStringUTF8(p.specifier);
}

Boolean CFURLHasDirectoryPath(CFURLRef anURL) {
  auto* u = Url(anURL, "CFURLHasDirectoryPath");
  while (u->parts.decomposable && u->parts.path.empty() && u->base) u = Url(u->base, "CFURLHasDirectoryPath");
  return u->parts.decomposable && !u->parts.path.empty() && u->parts.path.back() == '/';
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle pathStyle) {
  auto* u = Url(anURL, "CFURLCopyFileSystemPath");
  if (pathStyle < kCFURLPOSIXPathStyle || pathStyle > kCFURLWindowsPathStyle) return nullptr;
  auto path = DecodedPath(u->parts);
  if (!path) return nullptr;
  return MakeStringUTF8(StylePathOf(*path, pathStyle));
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8* buffer,
                                         CFIndex maxBufLen) {
  auto* u = Url(url, "CFURLGetFileSystemRepresentation");
  auto [text, p] = resolveAgainstBase ? Absolute(u) : std::pair<std::string, Parts>{u->text, u->parts};
  if (p.hasScheme && !SameScheme(p.scheme, "file")) return false;
  if (!resolveAgainstBase && !p.hasScheme && u->base && !FilePathOf(u->base)) return false;
  auto path = DecodedPath(p);
  if (!path || !buffer || maxBufLen <= 0) return false;
  std::string posix = StylePathOf(*path, kCFURLPOSIXPathStyle);
  if (posix.size() + 1 > static_cast<size_t>(maxBufLen)) return false;
  std::memcpy(buffer, posix.c_str(), posix.size() + 1);
  return true;
}

CFStringRef CFURLCopyLastPathComponent(CFURLRef url) {
  if (platform::Fails("CFURLCopyLastPathComponent")) return nullptr;
  auto* u = Url(url, "CFURLCopyLastPathComponent");
  std::string path = u->parts.path;
  if (path.empty() && u->base) path = Absolute(u).second.path;
  if (!u->parts.decomposable) return nullptr;
  size_t start = 0, end = 0;
  std::string component = LastComponentRange(path, &start, &end) ? path.substr(start, end - start) : path;
  auto chars = Unescaped(component, u"");
  return chars ? MakeString(*chars) : MakeStringUTF8(component);
}

CFStringRef CFURLCopyPathExtension(CFURLRef url) {
  CFStringRef last = CFURLCopyLastPathComponent(url);
  if (!last) return nullptr;
  std::u16string chars = Chars(last, "CFURLCopyPathExtension");
  CFRelease(last);
  size_t dot = chars.find_last_of(u'.');
  if (dot == std::u16string::npos || chars == u"/") return nullptr;
  return MakeString(chars.substr(dot + 1));
}

CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef url, CFStringRef pathComponent,
                                               Boolean isDirectory) {
  return Logged<CFURLRef>("CFURLCreateCopyAppendingPathComponent",
                          {Arg(url), Arg(pathComponent), Arg(isDirectory)}, [&]() -> CFURLRef {
                            if (!url || !pathComponent) return nullptr;
                            auto* u = Url(url, "CFURLCreateCopyAppendingPathComponent");
                            if (!u->parts.decomposable) return nullptr;
                            std::string component = EscapedPath(ToUTF8(pathComponent));
                            std::string path = u->parts.path;
                            if (path.empty()) {
                              path = u->parts.hasAuthority ? "/" : "";
                            } else if (path.back() != '/') {
                              path += '/';
                            }
                            path += component;
                            if (isDirectory && (component.empty() || component.back() != '/')) path += '/';
                            return WithPath(u, path);
                          });
}

// As the framework does, deleting the last component of "/" or of a path that ends in ".."
// climbs one folder more ("/../", "../../"), and of a lone name gives "./".
CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef, CFURLRef url) {
  if (!url || platform::Fails("CFURLCreateCopyDeletingLastPathComponent")) return nullptr;
  auto* u = Url(url, "CFURLCreateCopyDeletingLastPathComponent");
  if (!u->parts.decomposable) return nullptr;
  std::string path = u->parts.path;
  size_t start = 0, end = 0;
  if (!LastComponentRange(path, &start, &end)) {
    path = path.empty() && !u->parts.hasAuthority ? "../" : "/../";
  } else if (path.substr(start, end - start) == "..") {
    path = path.substr(0, end) + "/../";
  } else {
    path = start == 0 ? "./" : path.substr(0, start);
  }
  return WithPath(u, path);
}

CFURLRef CFURLCreateCopyAppendingPathExtension(CFAllocatorRef, CFURLRef url, CFStringRef extension) {
  if (!url || !extension) return nullptr;
  auto* u = Url(url, "CFURLCreateCopyAppendingPathExtension");
  size_t start = 0, end = 0;
  if (!u->parts.decomposable || !LastComponentRange(u->parts.path, &start, &end)) return nullptr;
  std::string path = u->parts.path;
  path.insert(end, "." + EscapedPath(ToUTF8(extension)));
  return WithPath(u, path);
}

CFURLRef CFURLCreateCopyDeletingPathExtension(CFAllocatorRef, CFURLRef url) {
  if (!url) return nullptr;
  auto* u = Url(url, "CFURLCreateCopyDeletingPathExtension");
  size_t start = 0, end = 0;
  std::string path = u->parts.path;
  if (u->parts.decomposable && LastComponentRange(path, &start, &end)) {
    size_t dot = path.find_last_of('.', end - 1);
    if (dot != std::string::npos && dot >= start) path.erase(dot, end - dot);
  }
  return WithPath(u, path);
}

CFStringRef CFURLCreateStringByReplacingPercentEscapes(CFAllocatorRef, CFStringRef originalString,
                                                       CFStringRef charactersToLeaveEscaped) {
  if (!originalString) return nullptr;
  if (!charactersToLeaveEscaped) return static_cast<CFStringRef>(CFRetain(originalString));
  const std::u16string& chars = Chars(originalString, "CFURLCreateStringByReplacingPercentEscapes");
  auto utf8 = Encode(chars, kCFStringEncodingUTF8);
  if (!utf8) return nullptr;
  auto out = Unescaped(*utf8, CharsOf(charactersToLeaveEscaped));
  return out ? MakeString(*out) : nullptr;
}

CFStringRef CFURLCreateStringByAddingPercentEscapes(CFAllocatorRef, CFStringRef originalString,
                                                    CFStringRef charactersToLeaveUnescaped,
                                                    CFStringRef legalURLCharactersToBeEscaped,
                                                    CFStringEncoding encoding) {
  if (!originalString) return nullptr;
  const std::u16string& chars = Chars(originalString, "CFURLCreateStringByAddingPercentEscapes");
  std::u16string leave = CharsOf(charactersToLeaveUnescaped), escape = CharsOf(legalURLCharactersToBeEscaped);
  std::string out;
  for (size_t i = 0; i < chars.size(); ++i) {
    char16_t c = chars[i];
    bool legal = c < 0x80 && IsURLCharacter(static_cast<unsigned char>(c)) && !std::strchr("%#[]", c);
    if (leave.find(c) != std::u16string::npos || (legal && escape.find(c) == std::u16string::npos)) {
      if (c >= 0x80) {
        size_t n = (c >= 0xD800 && c < 0xDC00 && i + 1 < chars.size()) ? 2 : 1;
        auto bytes = Encode(chars.substr(i, n), kCFStringEncodingUTF8);
        if (!bytes) return nullptr;
        out += *bytes;
        i += n - 1;
      } else {
        out.push_back(static_cast<char>(c));
      }
      continue;
    }
    size_t n = (c >= 0xD800 && c < 0xDC00 && i + 1 < chars.size()) ? 2 : 1;
    auto bytes = Encode(chars.substr(i, n), encoding);
    if (!bytes) return nullptr;
    for (unsigned char b : *bytes) AppendEscape(out, b);
    i += n - 1;
  }
  return MakeStringUTF8(out);
}

}  // extern "C"
