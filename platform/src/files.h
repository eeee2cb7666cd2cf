// FSRefs over real paths. An FSRef holds a tag and a node ID; node IDs index a table of
// canonical paths, with the root folder "/" as node 2, like a volume root on the Mac.
#pragma once

#include <CoreServices/CoreServices.h>

#include <optional>
#include <string>

namespace platform::files {

constexpr UInt32 kRootNodeID = 2;
constexpr FSVolumeRefNum kVolume = -100;
// The name of the one volume, the root folder's: HFS paths begin with it.
inline constexpr char kVolumeName[] = "Macintosh HD";

// The node of an existing item (the path is made canonical first), or nothing.
std::optional<UInt32> NodeOf(const std::string& path);
std::optional<std::string> PathOf(UInt32 node);
void MakeRef(UInt32 node, FSRef* ref);
// The path of a valid FSRef of an item that still exists.
std::optional<std::string> PathOf(const FSRef* ref);

}  // namespace platform::files
