// FolderItems to and from file URLs.
#include <CoreServices/CoreServices.h>
#include <string.h>

#include "bridge/collections.h"
#include "plugin/deprecated.h"
#include "plugin/host.h"
#include "plugin/owned.h"

namespace {

// A decomposed copy of a file name, as the File Manager takes names; null when no copy
// could be made, and the name is then used as it is.
CFRef<CFMutableStringRef> Decomposed(CFStringRef name) {
  CFRef<CFMutableStringRef> copy =
      CFRef<CFMutableStringRef>::Adopt(CFStringCreateMutableCopy(kCFAllocatorDefault, 0, name));
  if (copy) CFStringNormalize(copy.Get(), kCFStringNormalizationFormD);
  return copy;
}

// A FolderItem for an existing item, or nil.
QVJ_DEPRECATED_USE_BEGIN
HostObject FolderItemOfExisting(const FSRef& item) {
  FSCatalogInfo info;
  FSRef parent;
  if (FSGetCatalogInfo(&item, kFSCatInfoNodeID, &info, nullptr, nullptr, &parent) == noErr) {
    // A volume's root has no parent folder: its parent reference is no reference at all.
    if (info.nodeID == fsRtDirID) memset(&parent, 0, sizeof parent);
    HFSUniStr255 name;
    if (FSGetCatalogInfo(&item, kFSCatInfoNone, nullptr, &name, nullptr, nullptr) == noErr &&
        FSGetCatalogInfo(&parent, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr) == noErr) {
      return HostObject::Adopt(entry::REALFolderItemFromParentFSRef(&parent, &name));
    }
  }
  FSSpec spec;
  if (FSGetCatalogInfo(&item, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr) != noErr) return HostObject();
  return HostObject::Adopt(entry::FolderItemFromFSSpec(&spec));
}
QVJ_DEPRECATED_USE_END

// A FolderItem for an item not there yet, named by the URL's last component, in an existing
// folder; nil when there is no such folder.
HostObject FolderItemOfMissing(CFURLRef url) {
  CFRef<CFURLRef> parentURL =
      CFRef<CFURLRef>::Adopt(CFURLCreateCopyDeletingLastPathComponent(kCFAllocatorDefault, url));
  FSRef parent;
  if (!parentURL || !CFURLGetFSRef(parentURL.Get(), &parent)) return HostObject();
  CFRef<CFStringRef> component = CFRef<CFStringRef>::Adopt(CFURLCopyLastPathComponent(url));
  if (!component) return HostObject();
  CFRef<CFMutableStringRef> decomposed = Decomposed(component.Get());
  CFStringRef name = decomposed ? decomposed.Get() : component.Get();
  HFSUniStr255 record;
  memset(&record, 0, sizeof record);
  CFIndex length = CFStringGetLength(name);
  if (length < 0) length = 0;
  if (length > 255) length = 255;
  record.length = static_cast<UInt16>(length);
  CFStringGetCharacters(name, CFRangeMake(0, length), record.unicode);
  return HostObject::Adopt(entry::REALFolderItemFromParentFSRef(&parent, &record));
}

}  // namespace

namespace bridge {

HostObject FolderItemOfURL(CFURLRef url) {
  FSRef item;
  return CFURLGetFSRef(url, &item) ? FolderItemOfExisting(item) : FolderItemOfMissing(url);
}

CFRef<CFURLRef> CopyFolderItemURL(REALobject item) {
  HFSUniStr255 name;
  memset(&name, 0, sizeof name);
  FSRef ref;
  if (entry::REALFSRefFromFolderItem(item, &ref, nullptr)) {
    if (CFRef<CFURLRef> url = CFRef<CFURLRef>::Adopt(CFURLCreateFromFSRef(kCFAllocatorDefault, &ref)))
      return url;
  }
  // An item not there yet: the host names its parent folder and the item's own name.
  if (entry::REALFSRefFromFolderItem(item, &ref, &name)) {
    if (CFRef<CFURLRef> parent = CFRef<CFURLRef>::Adopt(CFURLCreateFromFSRef(kCFAllocatorDefault, &ref))) {
      // The record holds 255 units whatever length the host writes into it.
      const CFIndex units = name.length < 255 ? name.length : 255;
      CFRef<CFStringRef> component = CFRef<CFStringRef>::Adopt(
          units != 0 ? CFStringCreateWithCharacters(kCFAllocatorDefault, name.unicode, units) : nullptr);
      if (component) {
        CFRef<CFMutableStringRef> decomposed = Decomposed(component.Get());
        CFStringRef text = decomposed ? decomposed.Get() : component.Get();
        return CFRef<CFURLRef>::Adopt(
            CFURLCreateCopyAppendingPathComponent(kCFAllocatorDefault, parent.Get(), text, false));
      }
    }
  }
  FSSpec spec;
  QVJ_DEPRECATED_USE_BEGIN
  if (entry::REALFSSpecFromFolderItem(&spec, item) && FSpMakeFSRef(&spec, &ref) == noErr) {
    return CFRef<CFURLRef>::Adopt(CFURLCreateFromFSRef(kCFAllocatorDefault, &ref));
  }
  QVJ_DEPRECATED_USE_END
  return CFRef<CFURLRef>();
}

}  // namespace bridge
