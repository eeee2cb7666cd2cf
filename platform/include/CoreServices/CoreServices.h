/* The Carbon File Manager and Folder Manager as the plug-in uses them: FSRef, FSSpec,
   catalog information and the Frameworks folder. Layouts are the Mac's (2-byte packing). */
#ifndef PLATFORM_CORESERVICES_H
#define PLATFORM_CORESERVICES_H

#include <CoreFoundation/CoreFoundation.h>

/* Identifies files the Carbon way and converts between the forms: an FSRef is an opaque handle,
   while an FSSpec names an item by volume, parent directory and name. FSPathMakeRef, FSFindFolder
   and FSpMakeFSRef fill in an FSRef, from which FSGetCatalogInfo reads metadata and FSRefMakePath
   gets back to a path. Outputs count only once the returned code is noErr. */
CF_EXTERN_C_BEGIN

enum {
  nsvErr = -35,
  ioErr = -36,
  bdNamErr = -37,
  fnfErr = -43,
  paramErr = -50,
  dirNFErr = -120,
  errFSBadFSRef = -1401,
  errFSNotAFolder = -1407
};

typedef UInt32 TextEncoding;
typedef SInt16 FSVolumeRefNum;
typedef UInt32 FSCatalogInfoBitmap;

#pragma pack(push, 2)

typedef struct FSRef {
  UInt8 hidden[80];
} FSRef;
typedef FSRef* FSRefPtr;

/* The 2-byte packing puts parID at offset 2 and name at 6, 70 bytes in all; natural alignment
   would move parID to 4 and break the layout. */
typedef struct FSSpec {
  FSVolumeRefNum vRefNum;
  SInt32 parID;
  Str63 name; /* Pascal string */
} FSSpec;
typedef FSSpec* FSSpecPtr;

/* length counts UTF-16 units; the text has no terminator. */
typedef struct HFSUniStr255 {
  UInt16 length;
  UniChar unicode[255];
} HFSUniStr255;

typedef struct UTCDateTime {
  UInt16 highSeconds;
  UInt32 lowSeconds;
  UInt16 fraction;
} UTCDateTime;

/* After FSGetCatalogInfo, read only fields whose bits were set in whichInfo: testing
   kFSNodeIsDirectoryMask in nodeFlags requires kFSCatInfoNodeFlags. */
typedef struct FSCatalogInfo {
  UInt16 nodeFlags;
  FSVolumeRefNum volume;
  UInt32 parentDirID;
  UInt32 nodeID;
  UInt8 sharingFlags;
  UInt8 userPrivileges;
  UInt8 reserved1;
  UInt8 reserved2;
  UTCDateTime createDate;
  UTCDateTime contentModDate;
  UTCDateTime attributeModDate;
  UTCDateTime accessDate;
  UTCDateTime backupDate;
  UInt32 permissions[4];
  UInt8 finderInfo[16];
  UInt8 extFinderInfo[16];
  UInt64 dataLogicalSize;
  UInt64 dataPhysicalSize;
  UInt64 rsrcLogicalSize;
  UInt64 rsrcPhysicalSize;
  UInt32 valence;
  TextEncoding textEncodingHint;
} FSCatalogInfo;

#pragma pack(pop)

enum {
  kFSCatInfoNone = 0x00000000,
  kFSCatInfoTextEncoding = 0x00000001,
  kFSCatInfoNodeFlags = 0x00000002,
  kFSCatInfoVolume = 0x00000004,
  kFSCatInfoParentDirID = 0x00000008,
  kFSCatInfoNodeID = 0x00000010,
  kFSCatInfoCreateDate = 0x00000020,
  kFSCatInfoContentMod = 0x00000040,
  kFSCatInfoAttrMod = 0x00000080,
  kFSCatInfoAccessDate = 0x00000100,
  kFSCatInfoBackupDate = 0x00000200,
  kFSCatInfoPermissions = 0x00000400,
  kFSCatInfoFinderInfo = 0x00000800,
  kFSCatInfoFinderXInfo = 0x00001000,
  kFSCatInfoValence = 0x00002000,
  kFSCatInfoDataSizes = 0x00004000,
  kFSCatInfoRsrcSizes = 0x00008000,
  kFSCatInfoSharingFlags = 0x00010000,
  kFSCatInfoUserPrivs = 0x00020000
};
enum {
  kFSNodeLockedBit = 0,
  kFSNodeLockedMask = 0x0001,
  kFSNodeIsDirectoryBit = 4,
  kFSNodeIsDirectoryMask = 0x0010
};
/* A volume's root directory has ID 2, and its parent is given as 1, which is no real directory. */
enum { fsRtParID = 1, fsRtDirID = 2 };

/* Folder Manager */
enum {
  /* These go where a volume number would in FSFindFolder; -32768 is the lowest value its 16-bit
     vRefNum can hold. */
  kOnSystemDisk = -32768L,
  kOnAppropriateDisk = -32767,
  kSystemDomain = -32766,
  kLocalDomain = -32765,
  kNetworkDomain = -32764,
  kUserDomain = -32763,
  kClassicDomain = -32762
};
enum { kCreateFolder = TRUE, kDontCreateFolder = FALSE };
enum { kFrameworksFolderType = 0x6672616D /* 'fram' */ };

CF_EXPORT OSErr FSFindFolder(FSVolumeRefNum vRefNum, OSType folderType, Boolean createFolder, FSRef* foundRef)
    AVAILABLE_MAC_OS_X_VERSION_10_0_AND_LATER_BUT_DEPRECATED_IN_MAC_OS_X_VERSION_10_8;
/* Pass null for outputs that are not wanted. */
CF_EXPORT OSErr FSGetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo* catalogInfo,
                                 HFSUniStr255* outName, FSSpec* fsSpec, FSRef* parentRef)
    AVAILABLE_MAC_OS_X_VERSION_10_0_AND_LATER_BUT_DEPRECATED_IN_MAC_OS_X_VERSION_10_8;
/* 32-bit only. */
CF_EXPORT OSErr FSpMakeFSRef(const FSSpec* source, FSRef* newRef)
    AVAILABLE_MAC_OS_X_VERSION_10_0_AND_LATER_BUT_DEPRECATED_IN_MAC_OS_X_VERSION_10_5;
CF_EXPORT OSStatus FSPathMakeRef(const UInt8* path, FSRef* ref, Boolean* isDirectory);
/* The path is written as UTF-8, and pathBufferSize must leave room for its terminating zero. */
CF_EXPORT OSStatus FSRefMakePath(const FSRef* ref, UInt8* path, UInt32 pathBufferSize);

CF_EXTERN_C_END

#endif
