// Screen images, colour spaces and drawing contexts: CF objects that carry their sizes only.
#include <algorithm>
#include <cmath>

#include "cf/object.h"
#include "log.h"
#include "quartz/quartz.h"

using namespace platform;
using namespace platform::quartz;

namespace {

// Creates images and colour spaces as CF objects told apart by type ID, an image holding its pixel
// size and depth but no pixels. Both capture functions work in points against the display's
// current mode and end in MakeImage, which converts to pixels and refuses an empty result. The
// retain, release and size functions accept null.
constexpr CFTypeID ImageType() { return cf::IdOf(cf::Type::CGImage); }
constexpr CFTypeID ColorSpaceType() { return cf::IdOf(cf::Type::CGColorSpace); }
constexpr CFTypeID ContextType() { return cf::IdOf(cf::Type::CGContext); }
constexpr CFTypeID ColorType() { return cf::IdOf(cf::Type::CGColor); }

}  // namespace

struct CGImage final : cf::Object {
  CGImage(size_t w, size_t h, size_t bpp) : Object(ImageType()), width(w), height(h), bitsPerPixel(bpp) {}
  size_t width, height, bitsPerPixel;
};
struct CGColorSpace final : cf::Object {
  CGColorSpace() : Object(ColorSpaceType()) {}
};

namespace {

// Only the size of the rectangle counts here; its origin is ignored. The display must have at
// least one mode, which both callers check first.
CGImage* MakeImage(const sim::Display& d, CGRect logical) {
  const sim::Mode& m = d.modes[d.currentMode];
  // Images are in pixels: a HiDPI mode's scale applies.
  double sx = static_cast<double>(m.pixelWidth) / m.width, sy = static_cast<double>(m.pixelHeight) / m.height;
  // Fractions are cut off after scaling. In a mode of 1440 points and 2880 pixels across, 100
  // points give 200 pixels; at a scale of 1.5, 3 points give 4.
  auto w = static_cast<size_t>(logical.size.width * sx), h = static_cast<size_t>(logical.size.height * sy);
  if (w == 0 || h == 0) return nullptr;
  return new CGImage(w, h, m.bitsPerPixel);
}

}  // namespace

namespace platform::quartz {

// Turns a rectangle with negative sizes into the same area with positive ones: x 100 with width
// -30 becomes x 70 with width 30.
CGRect Standard(CGRect r) {
  if (r.size.width < 0) {
    r.origin.x += r.size.width;
    r.size.width = -r.size.width;
  }
  if (r.size.height < 0) {
    r.origin.y += r.size.height;
    r.size.height = -r.size.height;
  }
  return r;
}

CGImageRef DisplayCreateImage(CGDirectDisplayID display) {
  return Logged<CGImageRef>("CGDisplayCreateImage", {Arg(display)}, [&]() -> CGImageRef {
    auto* d = FindDisplay(display);
    // Without modes there is no current one to index, so the result is null, as for an unknown
    // display.
    if (!d || d->modes.empty()) return nullptr;
    const sim::Mode& m = d->modes[d->currentMode];
    return MakeImage(*d, CGRectMake(0, 0, static_cast<CGFloat>(m.width), static_cast<CGFloat>(m.height)));
  });
}

// The rectangle is in the display's own coordinates. Quartz takes CGRectIntegral of it (whole
// points that cover it all: a rectangle smaller than a point still gives one) and cuts the
// result to the display. Negative sizes reach the other way; an empty rectangle gives none.
CGImageRef DisplayCreateImageForRect(CGDirectDisplayID display, CGRect rect) {
  return Logged<CGImageRef>(
      "CGDisplayCreateImageForRect",
      {Arg(display), Arg(rect.origin.x), Arg(rect.origin.y), Arg(rect.size.width), Arg(rect.size.height)},
      [&]() -> CGImageRef {
        auto* d = FindDisplay(display);
        if (!d || d->modes.empty()) return nullptr;
        CGRect r = Standard(rect);
        // This test must come before the rounding, which would widen an empty rectangle at x 10.5
        // to the point from 10 to 11. The negated form also refuses NaN sizes.
        if (!(r.size.width > 0) || !(r.size.height > 0)) return nullptr;
        const sim::Mode& m = d->modes[d->currentMode];
        double x0 = std::max(0.0, std::floor(static_cast<double>(r.origin.x)));
        double y0 = std::max(0.0, std::floor(static_cast<double>(r.origin.y)));
        // The far edge is rounded, not the width, so every point touched is included: x 10.6 with
        // width 1 covers 10 to 12, two points.
        double x1 =
            std::min(std::ceil(static_cast<double>(r.origin.x) + r.size.width), static_cast<double>(m.width));
        double y1 = std::min(std::ceil(static_cast<double>(r.origin.y) + r.size.height),
                             static_cast<double>(m.height));
        // A rectangle wholly outside the display ends up with its edges crossed: starting at 2000
        // on a display 1440 wide, x0 is 2000 and x1 is 1440.
        if (!(x1 > x0) || !(y1 > y0)) return nullptr;
        return MakeImage(*d, CGRectMake(static_cast<CGFloat>(x0), static_cast<CGFloat>(y0),
                                        static_cast<CGFloat>(x1 - x0), static_cast<CGFloat>(y1 - y0)));
      });
}

}  // namespace platform::quartz

extern "C" {

CFTypeID CGImageGetTypeID(void) { return ImageType(); }
CGImageRef CGImageRetain(CGImageRef image) {
  if (image) CFRetain(image);
  return image;
}
void CGImageRelease(CGImageRef image) {
  if (image) CFRelease(image);
}
// A null image measures 0, as it does for the height and depth below.
size_t CGImageGetWidth(CGImageRef image) {
  return image ? cf::As<CGImage>(image, ImageType(), "CGImageGetWidth")->width : 0;
}
size_t CGImageGetHeight(CGImageRef image) {
  return image ? cf::As<CGImage>(image, ImageType(), "CGImageGetHeight")->height : 0;
}
size_t CGImageGetBitsPerPixel(CGImageRef image) {
  return image ? cf::As<CGImage>(image, ImageType(), "CGImageGetBitsPerPixel")->bitsPerPixel : 0;
}

CFTypeID CGColorSpaceGetTypeID(void) { return ColorSpaceType(); }
CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space) {
  if (space) CFRetain(space);
  return space;
}
void CGColorSpaceRelease(CGColorSpaceRef space) {
  if (space) CFRelease(space);
}
CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void) { return new CGColorSpace; }

// Each call for a known display makes a new object, which the caller has to release.
CGColorSpaceRef CGDisplayCopyColorSpace(CGDirectDisplayID display) {
  return Logged<CGColorSpaceRef>("CGDisplayCopyColorSpace", {Arg(display)}, [&]() -> CGColorSpaceRef {
    return FindDisplay(display) ? new CGColorSpace : nullptr;
  });
}

CFTypeID CGContextGetTypeID(void) { return ContextType(); }
CGContextRef CGContextRetain(CGContextRef c) {
  if (c) CFRetain(c);
  return c;
}
void CGContextRelease(CGContextRef c) {
  if (c) CFRelease(c);
}

CFTypeID CGColorGetTypeID(void) { return ColorType(); }
void CGColorRelease(CGColorRef color) {
  if (color) CFRelease(color);
}

}  // extern "C"
