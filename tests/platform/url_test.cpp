// CFURL against the answers Apple documents for the CoreFoundation of 10.5 to 10.8: a table of
// cases per function.
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "fixture.h"

namespace {

// Releases what it holds (the create and copy rules).
class Held {
 public:
  explicit Held(CFTypeRef ref = nullptr) : ref_(ref) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (ref_) CFRelease(ref_);
  }
  CFURLRef url() const { return static_cast<CFURLRef>(ref_); }
  CFStringRef str() const { return static_cast<CFStringRef>(ref_); }
  explicit operator bool() const { return ref_ != nullptr; }

 private:
  CFTypeRef ref_;
};

const char* const kNull = "(null)";

std::string Text(CFStringRef s) {
  if (!s) return kNull;
  std::vector<char> buf(
      static_cast<size_t>(CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8)) +
      1);
  if (!CFStringGetCString(s, buf.data(), static_cast<CFIndex>(buf.size()), kCFStringEncodingUTF8)) return "?";
  return buf.data();
}
std::string Taken(CFStringRef s) {
  Held h(s);
  return Text(s);
}
std::string UrlText(CFURLRef url) { return url ? Text(CFURLGetString(url)) : kNull; }

CFStringRef Str(const std::string& s) {
  return CFStringCreateWithCString(nullptr, s.c_str(), kCFStringEncodingUTF8);
}
CFURLRef Url(const std::string& text, CFURLRef base = nullptr) {
  Held s(Str(text));
  return CFURLCreateWithString(nullptr, s.str(), base);
}
CFURLRef PathUrl(const std::string& path, CFURLPathStyle style, bool isDirectory) {
  Held s(Str(path));
  return CFURLCreateWithFileSystemPath(nullptr, s.str(), style, isDirectory);
}

std::string Cwd() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? buf : "?";
}

// The types of the Mac's headers: CFIndex values, so C++ converts a long to them.
static_assert(std::is_same_v<CFComparisonResult, CFIndex>);
static_assert(std::is_same_v<CFURLPathStyle, CFIndex>);
static_assert(
    std::is_same_v<decltype(&CFStringCompare), CFIndex (*)(CFStringRef, CFStringRef, CFStringCompareFlags)>);
static_assert(std::is_same_v<decltype(&CFURLCopyFileSystemPath), CFStringRef (*)(CFURLRef, CFIndex)>);
static_assert(kCFCompareLessThan == -1 && kCFCompareEqualTo == 0 && kCFCompareGreaterThan == 1);
static_assert(kCFURLPOSIXPathStyle == 0 && kCFURLHFSPathStyle == 1 && kCFURLWindowsPathStyle == 2);

using UrlTest = PlatformTest;

// RFC 3986's examples against the base http://a/b/c/d;p?q, with CoreFoundation's answers
// where it keeps to RFC 1808 instead (parameters, absolute paths, ".." above the root).
TEST_F(UrlTest, RelativeReferencesResolveAgainstTheirBase) {
  struct Case {
    const char* base;
    const char* relative;
    const char* absolute;
  };
  const char* const b = "http://a/b/c/d;p?q";
  const Case cases[] = {
      {"http://www.omroep.nl/", "/sport", "http://www.omroep.nl/sport"},
      {b, "g:h", "g:h"},
      {b, "g", "http://a/b/c/g"},
      {b, "./g", "http://a/b/c/g"},
      {b, "g/", "http://a/b/c/g/"},
      {b, "/g", "http://a/g"},
      {b, "//g", "http://g"},
      {b, "?y", "http://a/b/c/d;p?y"},
      {b, "g?y", "http://a/b/c/g?y"},
      {b, "#s", "http://a/b/c/d;p?q#s"},
      {b, "g#s", "http://a/b/c/g#s"},
      {b, "g?y#s", "http://a/b/c/g?y#s"},
      {b, ";x", "http://a/b/c/d;x"},
      {b, "g;x", "http://a/b/c/g;x"},
      {b, "g;x?y#s", "http://a/b/c/g;x?y#s"},
      {b, ".", "http://a/b/c/"},
      {b, "./", "http://a/b/c/"},
      {b, "..", "http://a/b/"},
      {b, "../", "http://a/b/"},
      {b, "../g", "http://a/b/g"},
      {b, "../..", "http://a/"},
      {b, "../../", "http://a/"},
      {b, "../../g", "http://a/g"},
      {b, "../../../g", "http://a/../g"},
      {b, "../../../../g", "http://a/../../g"},
      {b, "/./g", "http://a/./g"},
      {b, "/../g", "http://a/../g"},
      {b, "g.", "http://a/b/c/g."},
      {b, ".g", "http://a/b/c/.g"},
      {b, "g..", "http://a/b/c/g.."},
      {b, "..g", "http://a/b/c/..g"},
      {b, "./../g", "http://a/b/g"},
      {b, "./g/.", "http://a/b/c/g/"},
      {b, "g/./h", "http://a/b/c/g/h"},
      {b, "g/../h", "http://a/b/c/h"},
      {b, "g;x=1/../y", "http://a/b/c/g;x=1/../y"},
      {b, "g?y/./x", "http://a/b/c/g?y/./x"},
      {b, "g#s/../x", "http://a/b/c/g#s/../x"},
      {b, "http:g", "http:g"},
      {"http://a", "g", "http://a/g"},
      {"file://localhost/Users/me/", "notes.txt", "file://localhost/Users/me/notes.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.relative);
    Held base(Url(c.base));
    ASSERT_TRUE(base);
    Held rel(Url(c.relative, base.url()));
    ASSERT_TRUE(rel);
    EXPECT_EQ(UrlText(rel.url()), c.relative) << "the URL keeps its own string";
    Held absolute(CFURLCopyAbsoluteURL(rel.url()));
    EXPECT_EQ(UrlText(absolute.url()), c.absolute);
    EXPECT_EQ(CFURLGetBaseURL(absolute.url()), nullptr);
  }
}

TEST_F(UrlTest, TheBaseIsKeptUnlessTheStringHasAScheme) {
  Held base(Url("http://a/b/"));
  Held rel(Url("c", base.url()));
  Held full(Url("ftp://x/y", base.url()));
  EXPECT_EQ(CFURLGetBaseURL(rel.url()), base.url());
  EXPECT_EQ(CFURLGetBaseURL(full.url()), nullptr);
  Held alone(Url("c"));
  Held absolute(CFURLCopyAbsoluteURL(alone.url()));
  EXPECT_EQ(absolute.url(), alone.url()) << "a URL without a base is its own absolute URL";
  // Equal: the same string relative to an equal base.
  Held base2(Url("http://a/b/"));
  Held other(Url("http://z/"));
  Held same(Url("c", base2.url()));
  Held elsewhere(Url("c", other.url()));
  EXPECT_TRUE(CFEqual(rel.url(), same.url()));
  EXPECT_FALSE(CFEqual(rel.url(), elsewhere.url()));
  EXPECT_FALSE(CFEqual(rel.url(), alone.url()));
}

TEST_F(UrlTest, OnlyLegalCharactersMakeAURL) {
  struct Case {
    const char* text;
    bool made;
  };
  const Case cases[] = {
      {"this isn't a URL", false},
      {"http://a/b c", false},
      {"http://a/\"quoted\"", false},
      {"http://a/<b>", false},
      {"http://a/b\\c", false},
      {"http://a/{b}", false},
      {"http://a/b|c", false},
      {"http://a/b^c", false},
      {"http://a/`b`", false},
      {"http://a/caf\xC3\xA9", false},
      {"http://a/%zz", false},
      {"http://a/%4", false},
      {"http://a/b#c#d", false},
      {"", false},
      {"http://a/b%20c", true},
      {"http://a/b;p?q=1&r=2#f", true},
      {"http://[::1]:8080/x", true},
      {"mailto:someone@example.com", true},
      {"#fragment", true},
      {"this-is-a-relative-URL", true},
      {"http://a/!$&'()*+,=:@~-_.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Held url(Url(c.text));
    EXPECT_EQ(static_cast<bool>(url), c.made);
    if (url) {
      EXPECT_EQ(UrlText(url.url()), c.text);
    }
  }
  EXPECT_EQ(CFURLCreateWithString(nullptr, nullptr, nullptr), nullptr);
}

TEST_F(UrlTest, URLsSplitIntoTheirParts) {
  struct Case {
    const char* text;
    const char* base;
    bool decomposable;
    const char *scheme, *netLocation, *host;
    SInt32 port;
    const char *user, *password, *path, *params, *query, *fragment, *specifier;
  };
  const Case cases[] = {
      {"http://me:secret@www.example.com:8080/a/b.html;p?q=1#top", nullptr, true, "http",
       "me:secret@www.example.com:8080", "www.example.com", 8080, "me", "secret", "/a/b.html", "p", "q=1",
       "top", ";p?q=1#top"},
      {"http://www.example.com", nullptr, true, "http", "www.example.com", "www.example.com", -1, kNull,
       kNull, "", kNull, kNull, kNull, kNull},
      {"ftp://ftp.example.com/pub/a%20b.txt", nullptr, true, "ftp", "ftp.example.com", "ftp.example.com", -1,
       kNull, kNull, "/pub/a%20b.txt", kNull, kNull, kNull, kNull},
      {"http://[::1]:80/x?", nullptr, true, "http", "[::1]:80", "::1", 80, kNull, kNull, "/x", kNull, "",
       kNull, "?"},
      {"http://us%20er@h/", nullptr, true, "http", "us%20er@h", "h", -1, "us er", kNull, "/", kNull, kNull,
       kNull, kNull},
      {"file://localhost/tmp/x", nullptr, true, "file", "localhost", "localhost", -1, kNull, kNull, "/tmp/x",
       kNull, kNull, kNull, kNull},
      {"file:///tmp/x", nullptr, true, "file", kNull, kNull, -1, kNull, kNull, "/tmp/x", kNull, kNull, kNull,
       kNull},
      {"mailto:someone@example.com", nullptr, false, "mailto", kNull, kNull, -1, kNull, kNull, kNull, kNull,
       kNull, kNull, "someone@example.com"},
      {"news:comp.lang.c", nullptr, false, "news", kNull, kNull, -1, kNull, kNull, kNull, kNull, kNull, kNull,
       "comp.lang.c"},
      // Relative: the scheme and net location are the base's, the rest its own.
      {"a/b?c#d", "http://h:81/x/", true, "http", "h:81", "h", 81, kNull, kNull, "a/b", kNull, "c", "d",
       "?c#d"},
      {"#d", nullptr, true, kNull, kNull, kNull, -1, kNull, kNull, "", kNull, kNull, "d", "#d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Held base(c.base ? Url(c.base) : nullptr);
    Held url(Url(c.text, base.url()));
    ASSERT_TRUE(url);
    CFURLRef u = url.url();
    EXPECT_EQ(static_cast<bool>(CFURLCanBeDecomposed(u)), c.decomposable);
    EXPECT_EQ(Taken(CFURLCopyScheme(u)), c.scheme);
    EXPECT_EQ(Taken(CFURLCopyNetLocation(u)), c.netLocation);
    EXPECT_EQ(Taken(CFURLCopyHostName(u)), c.host);
    EXPECT_EQ(CFURLGetPortNumber(u), c.port);
    EXPECT_EQ(Taken(CFURLCopyUserName(u)), c.user);
    EXPECT_EQ(Taken(CFURLCopyPassword(u)), c.password);
    EXPECT_EQ(Taken(CFURLCopyPath(u)), c.path);
    EXPECT_EQ(Taken(CFURLCopyParameterString(u, nullptr)), c.params);
    EXPECT_EQ(Taken(CFURLCopyQueryString(u, nullptr)), c.query);
    EXPECT_EQ(Taken(CFURLCopyFragment(u, nullptr)), c.fragment);
    EXPECT_EQ(Taken(CFURLCopyResourceSpecifier(u)), c.specifier);
  }
}

TEST_F(UrlTest, ComponentsDecodeAllButTheEscapesAskedToStay) {
  Held url(Url("http://h/p;a%20b?x%3Dy%26z=%C3%A9#f%2Fg"));
  EXPECT_EQ(Taken(CFURLCopyQueryString(url.url(), nullptr)), "x%3Dy%26z=%C3%A9");
  EXPECT_EQ(Taken(CFURLCopyQueryString(url.url(), CFSTR(""))), "x=y&z=\xC3\xA9");
  EXPECT_EQ(Taken(CFURLCopyQueryString(url.url(), CFSTR("&="))), "x%3Dy%26z=\xC3\xA9");
  EXPECT_EQ(Taken(CFURLCopyParameterString(url.url(), CFSTR(""))), "a b");
  EXPECT_EQ(Taken(CFURLCopyFragment(url.url(), CFSTR(""))), "f/g");
  Boolean absolute = false;
  EXPECT_EQ(Taken(CFURLCopyStrictPath(url.url(), &absolute)), "p");
  EXPECT_TRUE(absolute);
  Held rel(Url("a/b"));
  EXPECT_EQ(Taken(CFURLCopyStrictPath(rel.url(), &absolute)), "a/b");
  EXPECT_FALSE(absolute);
}

TEST_F(UrlTest, TheLastPathComponentIsThePathsAloneAndDecoded) {
  struct Case {
    const char* text;
    const char* component;
    const char* extension;
  };
  const Case cases[] = {
      {"http://a/b/c.html?q=1#f", "c.html", "html"},
      {"http://a/b/c/", "c", kNull},
      {"http://a/b/archive.tar.gz", "archive.tar.gz", "gz"},
      {"http://a/b/a%20b.txt", "a b.txt", "txt"},
      {"http://a/b;p", "b", kNull},
      {"http://a/", "/", kNull},
      {"http://a", "", kNull},
      {"file://localhost/tmp/x", "x", kNull},
      {"file:///", "/", kNull},
      {"some/relative/name.c", "name.c", "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Held url(Url(c.text));
    ASSERT_TRUE(url);
    EXPECT_EQ(Taken(CFURLCopyLastPathComponent(url.url())), c.component);
    EXPECT_EQ(Taken(CFURLCopyPathExtension(url.url())), c.extension);
  }
}

TEST_F(UrlTest, PathsChangeInsideTheRestOfTheURL) {
  enum Op { kAppend, kAppendDirectory, kDeleteLast, kAddExtension, kDeleteExtension };
  struct Case {
    const char* text;
    Op op;
    const char* argument;
    const char* result;
  };
  const Case cases[] = {
      {"http://a/b", kAppend, "c", "http://a/b/c"},
      {"http://a/b", kAppendDirectory, "c", "http://a/b/c/"},
      {"http://a/b/", kAppend, "c", "http://a/b/c"},
      {"http://a", kAppend, "c", "http://a/c"},
      {"http://a/b?q#f", kAppend, "c", "http://a/b/c?q#f"},
      {"file:///tmp", kAppend, "x y", "file:///tmp/x%20y"},
      {"http://a/", kAppend, "a;b?c#d%", "http://a/a%3Bb%3Fc%23d%25"},
      {"http://a/b/c", kDeleteLast, nullptr, "http://a/b/"},
      {"http://a/b/c/", kDeleteLast, nullptr, "http://a/b/"},
      {"http://a/b?q", kDeleteLast, nullptr, "http://a/?q"},
      {"http://a/", kDeleteLast, nullptr, "http://a/../"},
      {"http://a/b/..", kDeleteLast, nullptr, "http://a/b/../../"},
      {"file://localhost/tmp/x", kDeleteLast, nullptr, "file://localhost/tmp/"},
      {"name", kDeleteLast, nullptr, "./"},
      {"http://a/b/c", kAddExtension, "txt", "http://a/b/c.txt"},
      {"http://a/b/c/", kAddExtension, "d", "http://a/b/c.d/"},
      {"http://a/b/c.tar.gz?q", kDeleteExtension, nullptr, "http://a/b/c.tar?q"},
      {"http://a/b/c/", kDeleteExtension, nullptr, "http://a/b/c/"},
      {"http://a/b.d/c", kDeleteExtension, nullptr, "http://a/b.d/c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Held url(Url(c.text));
    ASSERT_TRUE(url);
    Held argument(c.argument ? Str(c.argument) : nullptr);
    CFURLRef result = nullptr;
    switch (c.op) {
      case kAppend:
      case kAppendDirectory:
        result = CFURLCreateCopyAppendingPathComponent(nullptr, url.url(), argument.str(),
                                                       c.op == kAppendDirectory);
        break;
      case kDeleteLast:
        result = CFURLCreateCopyDeletingLastPathComponent(nullptr, url.url());
        break;
      case kAddExtension:
        result = CFURLCreateCopyAppendingPathExtension(nullptr, url.url(), argument.str());
        break;
      case kDeleteExtension:
        result = CFURLCreateCopyDeletingPathExtension(nullptr, url.url());
        break;
    }
    Held held(result);
    EXPECT_EQ(UrlText(result), c.result);
  }
  // A relative URL keeps its base.
  Held base(Url("http://a/b/"));
  Held rel(Url("c/d", base.url()));
  Held parent(CFURLCreateCopyDeletingLastPathComponent(nullptr, rel.url()));
  EXPECT_EQ(UrlText(parent.url()), "c/");
  EXPECT_EQ(CFURLGetBaseURL(parent.url()), base.url());
}

// File URLs are written file://localhost/path through 10.8 and file:///path from 10.9 on.
TEST_F(UrlTest, FileSystemPathsInEachStyleBecomeFileURLs) {
  struct Case {
    const char* path;
    CFURLPathStyle style;
    bool isDirectory;
    const char* urlPath;  // after the scheme and host
  };
  const Case cases[] = {
      {"/tmp/a b", kCFURLPOSIXPathStyle, false, "/tmp/a%20b"},
      {"/tmp/dir", kCFURLPOSIXPathStyle, true, "/tmp/dir/"},
      {"/tmp/dir/", kCFURLPOSIXPathStyle, false, "/tmp/dir"},
      {"/", kCFURLPOSIXPathStyle, true, "/"},
      {"/a;b?c#d%e", kCFURLPOSIXPathStyle, false, "/a%3Bb%3Fc%23d%25e"},
      {"/caf\xC3\xA9", kCFURLPOSIXPathStyle, false, "/caf%C3%A9"},
      {"Macintosh HD:Users:me:a.txt", kCFURLHFSPathStyle, false, "/Users/me/a.txt"},
      {"Macintosh HD:Users:me", kCFURLHFSPathStyle, true, "/Users/me/"},
      {"Macintosh HD:", kCFURLHFSPathStyle, true, "/"},
      {"Macintosh HD:a/b", kCFURLHFSPathStyle, false, "/a:b"},
      {"Backup:Photos:1.jpg", kCFURLHFSPathStyle, false, "/Volumes/Backup/Photos/1.jpg"},
      {"C:\\Users\\me\\a.txt", kCFURLWindowsPathStyle, false, "/C:/Users/me/a.txt"},
      {"C:\\", kCFURLWindowsPathStyle, true, "/C:/"},
      {"\\temp\\x", kCFURLWindowsPathStyle, false, "/temp/x"},
  };
  for (int minor : {8, 9, 14}) {
    sim::SetSystemVersion(10, minor);
    const std::string prefix = minor <= 8 ? "file://localhost" : "file://";
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.path) + " on 10." + std::to_string(minor));
      Held url(PathUrl(c.path, c.style, c.isDirectory));
      ASSERT_TRUE(url);
      EXPECT_EQ(UrlText(url.url()), prefix + c.urlPath);
      EXPECT_EQ(CFURLGetBaseURL(url.url()), nullptr);
      EXPECT_EQ(static_cast<bool>(CFURLHasDirectoryPath(url.url())),
                c.isDirectory || c.urlPath == std::string("/"));
    }
  }
  EXPECT_EQ(PathUrl("", kCFURLPOSIXPathStyle, false), nullptr);
  EXPECT_EQ(PathUrl("/x", 3, false), nullptr);
}

TEST_F(UrlTest, FileURLsGiveTheirPathInEachStyle) {
  struct Case {
    const char* url;
    const char *posix, *hfs, *windows;
  };
  const Case cases[] = {
      {"file://localhost/Users/me/a%20b.txt", "/Users/me/a b.txt", "Macintosh HD:Users:me:a b.txt",
       "\\Users\\me\\a b.txt"},
      {"file:///Users/me/", "/Users/me", "Macintosh HD:Users:me", "\\Users\\me"},
      {"file://localhost/", "/", "Macintosh HD:", "\\"},
      {"file://localhost/Volumes/Backup/Photos", "/Volumes/Backup/Photos", "Backup:Photos",
       "\\Volumes\\Backup\\Photos"},
      {"file://localhost/a:b", "/a:b", "Macintosh HD:a/b", "\\a:b"},
      {"file://localhost/C:/Users/a.txt", "/C:/Users/a.txt", "Macintosh HD:C/:Users:a.txt",
       "C:\\Users\\a.txt"},
      {"http://a/b%20c/d", "/b c/d", "Macintosh HD:b c:d", "\\b c\\d"},
      {"sub/file.txt", "sub/file.txt", ":sub:file.txt", "sub\\file.txt"},
      {"mailto:someone@example.com", kNull, kNull, kNull},
      {"file:///bad%FF", kNull, kNull, kNull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Held url(Url(c.url));
    ASSERT_TRUE(url);
    EXPECT_EQ(Taken(CFURLCopyFileSystemPath(url.url(), kCFURLPOSIXPathStyle)), c.posix);
    EXPECT_EQ(Taken(CFURLCopyFileSystemPath(url.url(), kCFURLHFSPathStyle)), c.hfs);
    EXPECT_EQ(Taken(CFURLCopyFileSystemPath(url.url(), kCFURLWindowsPathStyle)), c.windows);
  }
}

// Each style's path comes back as it went in.
TEST_F(UrlTest, PathsRoundTripInTheirStyle) {
  struct Case {
    const char* path;
    CFURLPathStyle style;
  };
  const Case cases[] = {
      {"/tmp/a b/c", kCFURLPOSIXPathStyle},   {"Macintosh HD:Users:me", kCFURLHFSPathStyle},
      {"Backup:x:y", kCFURLHFSPathStyle},     {":sub:file", kCFURLHFSPathStyle},
      {"C:\\a\\b c", kCFURLWindowsPathStyle}, {"rel\\x", kCFURLWindowsPathStyle},
      {"rel/x", kCFURLPOSIXPathStyle},        {"::up:x", kCFURLHFSPathStyle},
      {"..\\up\\x", kCFURLWindowsPathStyle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Held url(PathUrl(c.path, c.style, false));
    ASSERT_TRUE(url);
    EXPECT_EQ(Taken(CFURLCopyFileSystemPath(url.url(), c.style)), c.path);
  }
}

// A relative path is relative to the current directory, which becomes the URL's base.
TEST_F(UrlTest, RelativeFilePathsAreRelativeToTheCurrentDirectory) {
  sim::SetSystemVersion(10, 8);
  const std::string cwd = Cwd();
  struct Case {
    const char* path;
    CFURLPathStyle style;
    const char* relative;
  };
  const Case cases[] = {
      {"sub/file.txt", kCFURLPOSIXPathStyle, "sub/file.txt"},
      {":sub:file.txt", kCFURLHFSPathStyle, "sub/file.txt"},
      {"sub\\file.txt", kCFURLWindowsPathStyle, "sub/file.txt"},
      {"file.txt", kCFURLHFSPathStyle, "file.txt"},
      {"a b:c", kCFURLPOSIXPathStyle, "a%20b%3Ac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Held url(PathUrl(c.path, c.style, false));
    ASSERT_TRUE(url);
    EXPECT_EQ(UrlText(url.url()), c.relative);
    CFURLRef base = CFURLGetBaseURL(url.url());
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(Taken(CFURLCopyFileSystemPath(base, kCFURLPOSIXPathStyle)), cwd);
    EXPECT_TRUE(CFURLHasDirectoryPath(base));
    Held absolute(CFURLCopyAbsoluteURL(url.url()));
    Held escaped(Str(c.relative));
    Held unescaped(CFURLCreateStringByReplacingPercentEscapes(nullptr, escaped.str(), CFSTR("")));
    const std::string full = cwd + "/" + Text(unescaped.str());
    EXPECT_EQ(Taken(CFURLCopyFileSystemPath(absolute.url(), kCFURLPOSIXPathStyle)), full);
    UInt8 buf[PATH_MAX];
    ASSERT_TRUE(CFURLGetFileSystemRepresentation(url.url(), true, buf, sizeof buf));
    EXPECT_EQ(reinterpret_cast<char*>(buf), full);
    ASSERT_TRUE(CFURLGetFileSystemRepresentation(url.url(), false, buf, sizeof buf));
    EXPECT_EQ(reinterpret_cast<char*>(buf), Text(unescaped.str()));
  }
  const UInt8 bytes[] = "dir/name";
  Held fromBytes(CFURLCreateFromFileSystemRepresentation(nullptr, bytes, sizeof bytes - 1, true));
  EXPECT_EQ(UrlText(fromBytes.url()), "dir/name/");
  Held absolute(CFURLCopyAbsoluteURL(fromBytes.url()));
  EXPECT_EQ(UrlText(absolute.url()), "file://localhost" + cwd + "/dir/name/");
}

TEST_F(UrlTest, FileSystemRepresentationsOfURLsRelativeToABase) {
  Held fileBase(Url("file://localhost/tmp/base/"));
  Held webBase(Url("http://a/tmp/"));
  struct Case {
    const char* text;
    CFURLRef base;
    bool resolve;
    const char* path;  // null: no representation
  };
  const Case cases[] = {
      {"x/y%20z.txt", fileBase.url(), true, "/tmp/base/x/y z.txt"},
      {"x/y%20z.txt", fileBase.url(), false, "x/y z.txt"},
      {"../up", fileBase.url(), true, "/tmp/up"},
      {"x", webBase.url(), true, nullptr},
      {"x", webBase.url(), false, nullptr},
      {"http://a/b", nullptr, true, nullptr},
      {"file:///dir/", nullptr, false, "/dir"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Held url(Url(c.text, c.base));
    ASSERT_TRUE(url);
    UInt8 buf[64];
    bool made = CFURLGetFileSystemRepresentation(url.url(), c.resolve, buf, sizeof buf);
    EXPECT_EQ(made, c.path != nullptr);
    if (made && c.path) {
      EXPECT_EQ(reinterpret_cast<char*>(buf), std::string(c.path));
    }
  }
  Held rel(Url("x/y.txt", fileBase.url()));
  EXPECT_EQ(Taken(CFURLCopyFileSystemPath(rel.url(), kCFURLPOSIXPathStyle)), "x/y.txt");
  UInt8 small[8];
  EXPECT_FALSE(CFURLGetFileSystemRepresentation(rel.url(), true, small, sizeof small))
      << "too small a buffer";
  Held base2(Url("file://localhost/tmp/dir/"));
  Held rel2(Url("sub/", base2.url()));
  Held abs2(CFURLCopyAbsoluteURL(rel2.url()));
  Held ref2(PathUrl("/tmp/dir/sub", kCFURLPOSIXPathStyle, true));
  sim::SetSystemVersion(10, 8);
  Held ref3(PathUrl("/tmp/dir/sub", kCFURLPOSIXPathStyle, true));
  EXPECT_FALSE(CFEqual(abs2.url(), ref2.url()));
  EXPECT_TRUE(CFEqual(abs2.url(), ref3.url()));
}

TEST_F(UrlTest, PercentEscapesComeAndGo) {
  struct Case {
    const char* text;
    const char* leave;  // null: nothing is replaced
    const char* result;
  };
  const Case replacing[] = {
      {"a%20b%C3%A9", "", "a b\xC3\xA9"},
      {"\xC3\xA9t\xC3\xA9%20", "", "\xC3\xA9t\xC3\xA9 "},
      {"a%20b%2Fc", "/", "a b%2Fc"},
      {"a%20b", nullptr, "a%20b"},
      {"100%", "", kNull},
      {"%zz", "", kNull},
      {"%C3", "", kNull},
  };
  for (const Case& c : replacing) {
    SCOPED_TRACE(c.text);
    Held s(Str(c.text));
    Held leave(c.leave ? Str(c.leave) : nullptr);
    EXPECT_EQ(Taken(CFURLCreateStringByReplacingPercentEscapes(nullptr, s.str(), leave.str())), c.result);
  }
  struct Adding {
    const char* text;
    const char* leaveUnescaped;
    const char* escape;
    CFStringEncoding encoding;
    const char* result;
  };
  const Adding adding[] = {
      {"a b#c%d/\xC3\xA9", nullptr, nullptr, kCFStringEncodingUTF8, "a%20b%23c%25d/%C3%A9"},
      {"a b/c?d", nullptr, "/?", kCFStringEncodingUTF8, "a%20b%2Fc%3Fd"},
      {"a b#c", " ", nullptr, kCFStringEncodingUTF8, "a b%23c"},
      {"caf\xC3\xA9", nullptr, nullptr, kCFStringEncodingISOLatin1, "caf%E9"},
      {"[x]", nullptr, nullptr, kCFStringEncodingUTF8, "%5Bx%5D"},
  };
  for (const Adding& c : adding) {
    SCOPED_TRACE(c.text);
    Held s(Str(c.text));
    Held leave(c.leaveUnescaped ? Str(c.leaveUnescaped) : nullptr);
    Held escape(c.escape ? Str(c.escape) : nullptr);
    EXPECT_EQ(Taken(CFURLCreateStringByAddingPercentEscapes(nullptr, s.str(), leave.str(), escape.str(),
                                                            c.encoding)),
              c.result);
  }
}

// The FolderItem paths of the plug-in on the 10.5 to 10.8 form: an FSRef's URL, its
// missing child and that child's folder again.
TEST_F(UrlTest, FileURLsOfTheOlderFormReachTheFileManager) {
  char tmp[PATH_MAX];
  ASSERT_TRUE(realpath("/tmp", tmp));
  for (int minor : {5, 8, 14}) {
    SCOPED_TRACE(minor);
    sim::SetSystemVersion(10, minor);
    const std::string prefix = minor <= 8 ? "file://localhost" : "file://";
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(tmp), &ref, nullptr), noErr);
    Held folder(CFURLCreateFromFSRef(nullptr, &ref));
    EXPECT_EQ(UrlText(folder.url()), prefix + tmp + "/");
    Held child(CFURLCreateCopyAppendingPathComponent(nullptr, folder.url(), CFSTR("no such file"), false));
    EXPECT_EQ(UrlText(child.url()), prefix + tmp + "/no%20such%20file");
    FSRef back;
    EXPECT_FALSE(CFURLGetFSRef(child.url(), &back));
    Held parent(CFURLCreateCopyDeletingLastPathComponent(nullptr, child.url()));
    ASSERT_TRUE(CFURLGetFSRef(parent.url(), &back));
    EXPECT_EQ(std::memcmp(&back, &ref, sizeof ref), 0);
    EXPECT_EQ(Taken(CFURLCopyLastPathComponent(child.url())), "no such file");
  }
  // Either form is read, whatever the system; a URL of another host or scheme has no FSRef.
  FSRef back;
  for (const char* prefix : {"file://localhost", "file://", "FILE://LOCALHOST"}) {
    Held url(Url(prefix + std::string(tmp)));
    EXPECT_TRUE(CFURLGetFSRef(url.url(), &back)) << prefix;
  }
  for (const char* prefix : {"file://elsewhere", "http://localhost"}) {
    Held url(Url(prefix + std::string(tmp)));
    EXPECT_FALSE(CFURLGetFSRef(url.url(), &back)) << prefix;
  }
}

}  // namespace
