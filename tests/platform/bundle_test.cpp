#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fixture.h"

namespace {

// The plug-in's look-up of ApplicationServices, step by step.
class BundleTest : public PlatformTest {
 protected:
  // Answers a bundle the caller owns and must release, or null as soon as one step fails. Whatever
  // was created before the failing step is released on the way out.
  CFBundleRef LoadFramework() {
    FSRef folder;
    if (FSFindFolder(kOnAppropriateDisk, kFrameworksFolderType, true, &folder) != noErr) return nullptr;
    CFURLRef url = CFURLCreateFromFSRef(kCFAllocatorDefault, &folder);
    if (!url) return nullptr;
    CFURLRef fw = CFURLCreateCopyAppendingPathComponent(kCFAllocatorDefault, url,
                                                        CFSTR("ApplicationServices.framework"), false);
    // The appended URL is an object of its own, so the parent goes before the null check and is
    // released on both paths.
    CFRelease(url);
    if (!fw) return nullptr;
    CFBundleRef bundle = CFBundleCreate(kCFAllocatorDefault, fw);
    CFRelease(fw);
    // A bundle object can exist although its code did not load, so this failure has a reference to
    // give back.
    if (bundle && !CFBundleLoadExecutable(bundle)) {
      CFRelease(bundle);
      return nullptr;
    }
    return bundle;
  }
};

}  // namespace

TEST_F(BundleTest, PixelSizeFunctionsAreFoundFromTenEight) {
  // The range straddles the boundary: at minor 7 both look-ups must answer null, at 8 both must
  // answer a pointer.
  for (int minor = 5; minor <= 14; ++minor) {
    sim::SetSystemVersion(10, minor);
    CFBundleRef bundle = LoadFramework();
    ASSERT_NE(bundle, nullptr) << "framework not found in " << sim::FrameworksFolder();
    void* w = CFBundleGetFunctionPointerForName(bundle, CFSTR("CGDisplayModeGetPixelWidth"));
    void* h = CFBundleGetFunctionPointerForName(bundle, CFSTR("CGDisplayModeGetPixelHeight"));
    EXPECT_EQ(w != nullptr, minor >= 8) << minor;
    EXPECT_EQ(h != nullptr, minor >= 8) << minor;
    EXPECT_EQ(CFBundleGetFunctionPointerForName(bundle, CFSTR("NoSuchFunction")), nullptr);
    CFRelease(bundle);
  }
}

TEST_F(BundleTest, AWithdrawnFunctionIsNotFoundByName) {
  CFBundleRef bundle = LoadFramework();
  ASSERT_NE(bundle, nullptr);
  ASSERT_TRUE(sim::WithdrawSystemFunction("CGDisplayModeGetPixelWidth"));
  EXPECT_EQ(CFBundleGetFunctionPointerForName(bundle, CFSTR("CGDisplayModeGetPixelWidth")), nullptr);
  EXPECT_NE(CFBundleGetFunctionPointerForName(bundle, CFSTR("CGDisplayModeGetPixelHeight")), nullptr);
  sim::WithdrawSystemFunction("CGDisplayModeGetPixelWidth", false);
  EXPECT_NE(CFBundleGetFunctionPointerForName(bundle, CFSTR("CGDisplayModeGetPixelWidth")), nullptr);
  CFRelease(bundle);
}

TEST_F(BundleTest, PixelSizeFunctionsAnswerThePixelsOfTheMode) {
  CFBundleRef bundle = LoadFramework();
  ASSERT_NE(bundle, nullptr);
  using PixelSize = size_t (*)(CGDisplayModeRef);
  auto width = (PixelSize)CFBundleGetFunctionPointerForName(bundle, CFSTR("CGDisplayModeGetPixelWidth"));
  auto height = (PixelSize)CFBundleGetFunctionPointerForName(bundle, CFSTR("CGDisplayModeGetPixelHeight"));
  ASSERT_TRUE(width && height);
  const auto& d = sim::GetWorld().displays[0];
  CGDisplayModeRef mode = CGDisplayCopyDisplayMode(d.id);
  // Kept in a local because the call log is checked for exactly one call below.
  size_t pixelWidth = width(mode);
  EXPECT_EQ(pixelWidth, d.modes[d.currentMode].pixelWidth);
  EXPECT_EQ(height(mode), d.modes[d.currentMode].pixelHeight);
  // Points and pixels must differ here, or a look-up that answered the plain width function would
  // pass too.
  EXPECT_NE(pixelWidth, CGDisplayModeGetWidth(mode)) << "the main panel is HiDPI";
  EXPECT_EQ(sim::CallsTo("CGDisplayModeGetPixelWidth").size(), 1u);
  CGDisplayModeRelease(mode);
  CFRelease(bundle);
}

TEST_F(BundleTest, EachStepOfTheLookUpCanFail) {
  for (const char* step : {"FSFindFolder", "CFURLCreateFromFSRef", "CFURLCreateCopyAppendingPathComponent",
                           "CFBundleCreate", "CFBundleLoadExecutable"}) {
    // One step fails per round. Without clearing it afterwards, the failing FSFindFolder of the
    // first round would end the later rounds before they reached their own step.
    sim::FailCall(step, -43);
    EXPECT_EQ(LoadFramework(), nullptr) << step;
    sim::ClearFailures();
  }
}

// A new empty folder under the system's temporary folder.
std::filesystem::path NewTemporaryFolder(const char* prefix) {
  // mkdtemp overwrites the six X characters in place, so it needs a writable string; that string
  // then holds the real folder name.
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

TEST_F(BundleTest, AFrameworksFolderElsewhereHoldsNoFramework) {
  std::filesystem::path dir = NewTemporaryFolder("platform_frameworks");
  ASSERT_FALSE(dir.empty());
  sim::SetFrameworksFolder(dir.string());
  EXPECT_EQ(LoadFramework(), nullptr);
  // The single call with a null result shows that the chain got as far as creating the bundle:
  // appending a component does not check that the item exists.
  ASSERT_EQ(sim::CallsTo("CFBundleCreate").size(), 1u);
  EXPECT_EQ(std::get<const void*>(sim::CallsTo("CFBundleCreate")[0].result), nullptr);
  std::filesystem::remove_all(dir);
}

TEST_F(BundleTest, BundlesLoadTheExecutableTheirInfoPlistNames) {
  std::filesystem::path dir = NewTemporaryFolder("platform_bundle");
  ASSERT_FALSE(dir.empty());
  std::string root = (dir / "Test.bundle").string();
  std::filesystem::create_directories(root + "/Contents/MacOS");
  FILE* plist = fopen((root + "/Contents/Info.plist").c_str(), "w");
  // The executable's name differs from the bundle's own name, Test, so a loader that guessed from
  // the folder name would find no file.
  fputs("<plist><dict><key>CFBundleExecutable</key>\n  <string>Other</string></dict></plist>", plist);
  fclose(plist);
  // Any loadable ELF will do: the stand-in framework itself.
  std::string fw = sim::FrameworksFolder() + "/ApplicationServices.framework/ApplicationServices";
  ASSERT_TRUE(std::filesystem::copy_file(fw, root + "/Contents/MacOS/Other"));

  CFStringRef path = CFStringCreateWithCString(nullptr, root.c_str(), kCFStringEncodingUTF8);
  CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, path, kCFURLPOSIXPathStyle, true);
  CFBundleRef bundle = CFBundleCreate(nullptr, url);
  ASSERT_NE(bundle, nullptr);
  EXPECT_TRUE(CFBundleLoadExecutable(bundle));
  EXPECT_NE(CFBundleGetFunctionPointerForName(bundle, CFSTR("CGDisplayModeGetPixelHeight")), nullptr);
  CFRelease(bundle);
  CFRelease(url);
  CFRelease(path);
  std::filesystem::remove_all(dir);
}

// A constant newer than the system is not there either; where it is, the look-up answers
// where the framework keeps it.
TEST_F(BundleTest, TheDuplicateModesKeyIsFoundFromTenEight) {
  for (int minor : {5, 6, 7, 8, 14}) {
    sim::SetSystemVersion(10, minor);
    CFBundleRef bundle = LoadFramework();
    ASSERT_NE(bundle, nullptr);
    auto key = static_cast<const CFStringRef*>(
        CFBundleGetDataPointerForName(bundle, CFSTR("kCGDisplayShowDuplicateLowResolutionModes")));
    ASSERT_EQ(key != nullptr, minor >= 8) << minor;
    if (key) {
      EXPECT_TRUE(CFEqual(*key, CFSTR("kCGDisplayShowDuplicateLowResolutionModes")));
    }
    EXPECT_EQ(CFBundleGetDataPointerForName(bundle, CFSTR("kNoSuchConstant")), nullptr);
    EXPECT_EQ(CFBundleGetDataPointerForName(bundle, nullptr), nullptr);
    CFRelease(bundle);
  }
  ASSERT_TRUE(sim::WithdrawSystemFunction("kCGDisplayShowDuplicateLowResolutionModes"));
  CFBundleRef bundle = LoadFramework();
  EXPECT_EQ(CFBundleGetDataPointerForName(bundle, CFSTR("kCGDisplayShowDuplicateLowResolutionModes")),
            nullptr);
  CFRelease(bundle);
}
