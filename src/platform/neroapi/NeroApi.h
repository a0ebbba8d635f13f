// The recording library's interface: our own declarations of the operations the burn
// engine calls, with the record layouts it relies on. The library is a loadable module
// (libNeroAPI.so) found through the registry; the engine looks every function up by
// name at each call (dlsym) and treats a missing one as a failure. The module itself
// implements them on libburn and libisofs.
//
// Threads: the library serves one session (NeroInit to NeroDone) at a time. Every call
// of a session, and every callback the library makes, happens on the thread that
// called NeroInit, with one exception: an audio track's read function
// (NeroAudioReadFn), which libburn's writer thread calls while NeroBurn runs. Sessions
// of different runs may use different threads one after the other.
// Memory: every text, list or record the library returns belongs to the caller and is
// released with NeroFreeMem unless its function says otherwise. Records the caller
// passes in stay the caller's; the library keeps no pointer into them after the call
// returns unless its function says so.
// Errors: a call that fails sets the last error text (NeroGetLastError) and appends it
// to the session's error log (NeroGetErrorLog), unless its function says otherwise.
// Callbacks: a callback runs inside the library call that makes it. It may call the
// error and memory functions (NeroGetLastError, NeroGetErrorLog, NeroFreeMem,
// NeroGetLocalizedWaitCDTexts); the user-dialog callback may call more (see
// NeroUserDialogCallbackFn). No callback may close the device in use, end the session
// or start another burn, extraction or erase than the one its question allows.
#pragma once

#include <cstddef>
#include <cstdint>

#define NEROAPI_EXPORT extern "C" __attribute__((visibility("default")))

using NEROAPI_BOOL = std::int32_t;

// ---------------------------------------------------------------------------------
// Version.

// Tells the library which interface version the caller expects; true when it serves
// it (6.0 up to its own 6.3.1.4), false with an error text naming the versions it
// serves.
// Needs no session; call it before NeroInit.
NEROAPI_EXPORT NEROAPI_BOOL NeroSetExpectedAPIVersionEx(std::uint32_t major, std::uint32_t minor,
                                                        std::uint32_t release, std::uint32_t build,
                                                        void* reserved);
// The older form: the version as one number, 6314 for 6.3.1.4; the same answers.
NEROAPI_EXPORT NEROAPI_BOOL NeroSetExpectedAPIVersion(std::uint32_t version);
// Fills the library's own version into the four numbers; true on success, false with an
// error text when a pointer is null. Needs no session.
NEROAPI_EXPORT NEROAPI_BOOL NeroGetAPIVersionEx(std::uint16_t* major, std::uint16_t* minor,
                                                std::uint16_t* release, std::uint16_t* build,
                                                void* reserved);

// ---------------------------------------------------------------------------------
// Initialisation.

// Asked by the library between steps of long operations (a burn, an extraction; never
// during an erase, which cannot be given up half-way); non-zero gives up the operation.
// Runs inside that operation's call; it may call only the error and memory functions.
using NeroIdleCallbackFn = NEROAPI_BOOL (*)(void* userData);
// A question to the user (see NeroQuestion) with its data; returns the answer. Runs
// inside the call that asks (this library asks only during NeroBurn: questions 13, 20
// and 22). It may call back into the library with the device of that burn: besides the
// error and memory functions, NeroGetCDRWErasingTime and NeroEraseDisc (the engine
// erases inside question 22 before it answers 5). The asking call does not rely on
// what it saw before the question: after answer 5 to question 22 the burn checks the
// disc again and erases it itself only when it still holds data.
using NeroUserDialogCallbackFn = std::int32_t (*)(void* userData, std::int32_t question,
                                                  void* data);

struct NeroIdleCallback
{
    NeroIdleCallbackFn callback;
    void* userData;
};

struct NeroUserDialogCallback
{
    NeroUserDialogCallbackFn callback;
    void* userData;
};

struct NeroSettings
{
    const char* filesPath;    // null: the library's own folder
    const char* vendor;       // "ahead"
    const char* software;     // "Nero - Burning Rom"
    const char* languageFile; // "Nero.txt"
    NeroIdleCallback idle;
    NeroUserDialogCallback userDialog;
    NEROAPI_BOOL enableOverburn;
    std::uint32_t overburnSize; // blocks
};

inline constexpr std::int32_t NEROAPI_INIT_OK = 0;

// Starts a session: initialises libburn and libisofs. The library keeps the pointer to
// the settings record (its callbacks are called through it) until NeroDone; the record
// stays the caller's and must stay valid and unmoved until then. Returns
// NEROAPI_INIT_OK when ready; 1 with an error text when libburn or libisofs cannot
// start. A second NeroInit before NeroDone only takes the new settings record.
// The session's thread is the thread that calls it.
NEROAPI_EXPORT std::int32_t NeroInit(const NeroSettings* settings, const char* reserved);
// Ends the session and forgets the settings record. A device still open is closed
// (noted in the error log), so a drive is never left grabbed; handles are invalid
// afterwards. The error state stays until NeroClearErrors. Returns 0, also without a
// session. Not from inside a callback.
NEROAPI_EXPORT std::int32_t NeroDone();

// ---------------------------------------------------------------------------------
// Errors and memory.

// A copy of the last error's text, or null when there is none (or no memory for the
// copy). Free with NeroFreeMem. Any time, also inside a callback.
NEROAPI_EXPORT char* NeroGetLastError();
// A copy of the whole error log (one line per message, each ended by '\n', messages of
// libburn and libisofs included), or null when it is empty. Free with NeroFreeMem.
// Any time, also inside a callback.
NEROAPI_EXPORT char* NeroGetErrorLog();
// Forgets the last error and the error log.
NEROAPI_EXPORT void NeroClearErrors();
// Releases anything the library returned for NeroFreeMem (null is allowed); not the
// items, tracks, stamps and audio items, which have their own release functions.
NEROAPI_EXPORT void NeroFreeMem(void* memory);
// A copy of the text shown while waiting for a disc, for a NERO_WAIT_* reason; null for
// any other reason. Free with NeroFreeMem. Needs no session.
NEROAPI_EXPORT char* NeroGetLocalizedWaitCDTexts(std::int32_t reason);

// ---------------------------------------------------------------------------------
// Media types: a bit set, the same as the engine's --media_type names.

inline constexpr std::uint32_t MEDIA_NONE = 0;
inline constexpr std::uint32_t MEDIA_CD = 0x1;
inline constexpr std::uint32_t MEDIA_DDCD = 0x2;
inline constexpr std::uint32_t MEDIA_DVD_M = 0x4;
inline constexpr std::uint32_t MEDIA_DVD_P = 0x8;
inline constexpr std::uint32_t MEDIA_DVD_RAM = 0x10;
inline constexpr std::uint32_t MEDIA_ML = 0x20;
inline constexpr std::uint32_t MEDIA_MRW = 0x40;
inline constexpr std::uint32_t MEDIA_NO_CDR = 0x80;
inline constexpr std::uint32_t MEDIA_NO_CDRW = 0x100;
inline constexpr std::uint32_t MEDIA_CDRW = MEDIA_CD | MEDIA_NO_CDR;   // 0x81
inline constexpr std::uint32_t MEDIA_CDR = MEDIA_CD | MEDIA_NO_CDRW;   // 0x101
inline constexpr std::uint32_t MEDIA_DVD_ROM = 0x200;
inline constexpr std::uint32_t MEDIA_CDROM = 0x400;
inline constexpr std::uint32_t MEDIA_NO_DVD_M_RW = 0x800;
inline constexpr std::uint32_t MEDIA_NO_DVD_M_R = 0x1000;
inline constexpr std::uint32_t MEDIA_NO_DVD_P_RW = 0x2000;
inline constexpr std::uint32_t MEDIA_NO_DVD_P_R = 0x4000;
inline constexpr std::uint32_t MEDIA_DVD_M_R = MEDIA_DVD_M | MEDIA_NO_DVD_M_RW;  // 0x804
inline constexpr std::uint32_t MEDIA_DVD_M_RW = MEDIA_DVD_M | MEDIA_NO_DVD_M_R;  // 0x1004
inline constexpr std::uint32_t MEDIA_DVD_P_R = MEDIA_DVD_P | MEDIA_NO_DVD_P_RW;  // 0x2008
inline constexpr std::uint32_t MEDIA_DVD_P_RW = MEDIA_DVD_P | MEDIA_NO_DVD_P_R;  // 0x4008
inline constexpr std::uint32_t MEDIA_FPACKET = 0x8000;
inline constexpr std::uint32_t MEDIA_VPACKET = 0x10000;
inline constexpr std::uint32_t MEDIA_PACKETW = MEDIA_MRW | MEDIA_FPACKET | MEDIA_VPACKET; // 0x18040
inline constexpr std::uint32_t MEDIA_HDB = 0x20000;
inline constexpr std::uint32_t MEDIA_DVD_ANY = 0x4001C;
// Blu-ray media: a family of its own, with NO_* bits that pick BD-R or BD-RE.
inline constexpr std::uint32_t MEDIA_BD = 0x100000;
inline constexpr std::uint32_t MEDIA_NO_BD_R = 0x200000;
inline constexpr std::uint32_t MEDIA_NO_BD_RE = 0x400000;
inline constexpr std::uint32_t MEDIA_BD_R = MEDIA_BD | MEDIA_NO_BD_RE;  // 0x500000
inline constexpr std::uint32_t MEDIA_BD_RE = MEDIA_BD | MEDIA_NO_BD_R;  // 0x300000

// A readable name for a media bit set ("CD-R/RW" and the like), parts joined by the
// delimiter (null: ", "); "None" for a set without media; null when out of memory.
// Free with NeroFreeMem. Needs no session.
NEROAPI_EXPORT char* NeroGetTypeNameOfMedia(std::uint32_t media, const char* delimiter);

// ---------------------------------------------------------------------------------
// Drives.

// What a drive can do (NeroDriveRecord::capabilities).
inline constexpr std::uint32_t NERO_CAP_WRITE = 0x1;
inline constexpr std::uint32_t NERO_CAP_SIMULATE = 0x2;
inline constexpr std::uint32_t NERO_CAP_ERASE = 0x4;
inline constexpr std::uint32_t NERO_CAP_EJECT = 0x8;
inline constexpr std::uint32_t NERO_CAP_UNDERRUN_PROTECTION = 0x10;
inline constexpr std::uint32_t NERO_CAP_IMAGE_RECORDER = 0x20;   // writes an image file
inline constexpr std::uint32_t NERO_CAP_VIRTUAL_RECORDER = 0x40; // its disc is an image file

// One drive. The engine relies on the device name at byte 0 and the drive letter at
// byte 84 (0 when the drive has none); the rest is the library's.
struct NeroDriveRecord
{
    char deviceName[84];          // 0: the name the user sees, NUL-terminated
    char driveLetter;             // 84: 'D', 'E', ...; 0 = none
    char reserved0[3];            // 85
    std::uint32_t capabilities;   // 88: NERO_CAP_* bits
    std::uint32_t writeMedia;     // 92: media the drive writes (MEDIA_* bits)
    std::uint32_t readMedia;      // 96: media the drive reads
    std::int32_t hostAdapterNo;   // 100
    std::int32_t deviceId;        // 104
    std::int32_t bufferSizeKB;    // 108
    char hostAdapterName[64];     // 112
    char devicePath[1024];        // 176: "/dev/sr0", or the virtual disc's file
    std::uint32_t readSpeedsKBs[32];  // 1200: 0-terminated
    std::uint32_t writeSpeedsKBs[32]; // 1328: 0-terminated
    char reserved1[264];          // 1456
};
static_assert(sizeof(NeroDriveRecord) == 1720);
static_assert(offsetof(NeroDriveRecord, driveLetter) == 84);

// A 32-bit count, then one record per drive.
struct NeroDriveList
{
    std::uint32_t count;
    NeroDriveRecord drives[1];
};
static_assert(offsetof(NeroDriveList, drives) == 4);

// The drives that write any medium of the mask (0: every drive): the optical drives
// libburn finds, then the virtual recorder and the Image Recorder. While an optical
// drive is open libburn cannot scan, and the optical drives listed are the open ones.
// Null with an error text without a session or when the scan fails. The list is a
// copy: free it with NeroFreeMem whenever the caller likes, devices opened from it stay
// open.
NEROAPI_EXPORT NeroDriveList* NeroGetAvailableDrivesEx(std::uint32_t mediaMask, void* reserved);

struct NeroDevice;
using NeroDeviceHandle = NeroDevice*;

// Opens the drive of one record of a list: grabs an optical drive through libburn (it
// stays grabbed while the handle is open), prepares the virtual recorder's folder. The record is copied; the list may be freed afterwards. Null with
// an error text without a session, for a null record or when the drive cannot be
// grabbed. The handle belongs to the library: close it with NeroCloseDevice (NeroDone
// closes one left open).
NEROAPI_EXPORT NeroDeviceHandle NeroOpenDevice(const NeroDriveRecord* drive);
// Releases the drive without ejecting and invalidates the handle; null is allowed. Not
// from inside a callback of a call that uses the same handle.
NEROAPI_EXPORT void NeroCloseDevice(NeroDeviceHandle device);

// 1 ejects, 0 loads (closes the tray). Returns 0 when done, 1 with an error text when
// not. The virtual recorder's eject files a disc with data as "VOLUME.iso" (its Joliet
// volume name, as the project was named) in the disc images folder and leaves a blank disc in the drive; its load and the Image Recorder's
// eject and load do nothing. An optical drive is grabbed again after the eject, so the
// handle stays usable (a failed grab is only noted in the error log).
NEROAPI_EXPORT std::int32_t NeroEjectLoadCD(NeroDeviceHandle device, NEROAPI_BOOL eject);

inline constexpr std::int32_t NEROAPI_ERASE_ENTIRE = 0;
inline constexpr std::int32_t NEROAPI_ERASE_QUICK = 1;
inline constexpr std::int32_t NEROAPI_ERASE_NO_DISC = -1;
inline constexpr std::int32_t NEROAPI_ERASE_NOT_SUPPORTED = -2;
inline constexpr std::int32_t NEROAPI_ERASE_NOT_REWRITABLE = -3;
inline constexpr std::uint32_t NEROAPI_ERASE_NO_EJECT = 0x1;
inline constexpr std::uint32_t NEROAPI_ERASE_FORCE_EJECT = 0x2;

// Seconds an erase in this mode (NEROAPI_ERASE_ENTIRE or _QUICK) takes, an estimate;
// NEROAPI_ERASE_NO_DISC, _NOT_SUPPORTED (the Image Recorder; a null handle, with an
// error text) or _NOT_REWRITABLE when it cannot be done. Changes nothing. May be called
// from inside the user-dialog callback of a burn on the same device.
NEROAPI_EXPORT std::int32_t NeroGetCDRWErasingTime(NeroDeviceHandle device, std::int32_t mode);
// Erases the disc and returns when the erase has ended; it cannot be given up, and the
// idle callback is not asked meanwhile. Returns 0 when the disc is blank afterwards (a
// disc that was blank already counts as erased), 1 with an error text when not. The
// disc stays in the drive unless NEROAPI_ERASE_FORCE_EJECT is given without
// NEROAPI_ERASE_NO_EJECT (the virtual recorder, whose erase empties its drive, ignores
// both). May be called from inside the user-dialog callback of a burn on the same
// device (question 22); the burn then finds the disc blank and goes on.
NEROAPI_EXPORT std::int32_t NeroEraseDisc(NeroDeviceHandle device, std::int32_t mode,
                                          std::uint32_t flags, void* reserved);
// The older form, without flags; the same results.
NEROAPI_EXPORT std::int32_t NeroEraseCDRW(NeroDeviceHandle device, std::int32_t mode);

// Read and write speeds the drive offers for the inserted medium.
inline constexpr std::int32_t NERO_ACCESS_READ = 0;
inline constexpr std::int32_t NERO_ACCESS_WRITE = 1;
struct NeroSpeedInfos
{
    std::uint32_t count;
    std::uint32_t baseSpeedKBs;      // 1x: 150 for CD, 1385 for DVD
    std::uint32_t speedsKBs[64];
    std::uint32_t speeds[64];        // multiples of the base speed
    std::uint32_t reserved[32];
};
// The speeds for reading (NERO_ACCESS_READ) or writing; null with an error text when
// the handle is null or the drive cannot tell them. Free with NeroFreeMem.
NEROAPI_EXPORT NeroSpeedInfos* NeroGetAvailableSpeeds(NeroDeviceHandle device, std::int32_t access,
                                                      std::uint32_t media, void* reserved);

// ---------------------------------------------------------------------------------
// Disc information.

inline constexpr std::int32_t NERO_TRACK_DATA_MODE1 = 0;
inline constexpr std::int32_t NERO_TRACK_DATA_MODE2 = 1;
inline constexpr std::int32_t NERO_TRACK_AUDIO = 2;

struct NeroTrackInfo
{
    std::uint32_t sessionNumber;
    std::uint32_t trackNumber;
    std::int32_t trackType;      // NERO_TRACK_*
    std::uint32_t startBlock;
    std::uint32_t lengthBlocks;
    char volumeName[64];         // ISO volume name of a data track
    std::uint32_t reserved[8];
};

struct NeroCDInfo
{
    std::uint32_t mediaType;         // MEDIA_* bits of the inserted medium
    std::uint32_t freeBlocks;        // writable blocks left
    std::uint32_t capacityBlocks;    // the whole medium
    NEROAPI_BOOL isWritable;
    NEROAPI_BOOL isRewritable;
    std::uint32_t eraseModes;        // bit 0 entire, bit 1 quick
    std::uint32_t mediumFlags;       // bit 0 blank, bit 1 appendable, bit 2 closed
    std::uint32_t layers;
    char artist[65];
    char title[65];
    char reserved0[2];
    // The medium as the drive names it: libburn's profile name for an optical drive
    // ("DVD+R/DL", "BD-R sequential recording", ...), the medium of the virtual
    // recorder ("DVD 4.7 GB"); empty when the drive does not say.
    char mediumName[48];
    std::uint32_t reserved[4];
    std::uint32_t trackCount;
    NeroTrackInfo tracks[1];         // trackCount entries
};

// What the inserted disc holds (the virtual recorder's blank disc and the Image
// Recorder's fresh CD-R are discs with no tracks); null with an error text when there
// is no disc or it cannot be read. The flags are ignored. Free with NeroFreeMem.
NEROAPI_EXPORT NeroCDInfo* NeroGetCDInfo(NeroDeviceHandle device, std::uint32_t flags);
// The same for an ISO image file (one session, one data track); null with an error
// text when it cannot be read or is no ISO image. Free with NeroFreeMem.
NEROAPI_EXPORT NeroCDInfo* NeroGetDiscImageInfo(const char* imagePath, void* reserved);

// One entry of a folder on a disc.
struct NeroDiscEntry
{
    char name[260];              // UTF-8, NUL-terminated; longer names are not listed
    NEROAPI_BOOL isDirectory;
    std::uint64_t size;          // bytes; 0 for folders
    std::int64_t modified;       // seconds since 1970-01-01 UTC
};

// A 32-bit count, then one entry per file or folder, sorted by name.
struct NeroDiscFolder
{
    std::uint32_t count;
    NeroDiscEntry entries[1];
};

// The files and folders of `folder` on the disc in the drive with letter `driveLetter`
// (case ignored): "" or "/" is the root, sub-folders are named with '/' between the
// components. For the virtual recorder the disc is its image; for an optical drive the
// disc as the system has mounted it, else its ISO 9660 tree read from the device (the
// first session's). No "." and ".." entries. Needs a session (NeroInit) but no open
// device, and opens none. Null when the drive is unknown, holds no readable disc or
// the disc has no such folder (the last error says which); a readable empty folder
// gives a count of 0. Free with NeroFreeMem.
NEROAPI_EXPORT NeroDiscFolder* NeroGetDiscFolder(char driveLetter, const char* folder,
                                                 void* reserved);

// ---------------------------------------------------------------------------------
// ISO items and tracks.

// A broken-down local time, in the order and meaning of struct tm's first nine fields.
struct NeroItemDate
{
    std::int32_t sec, min, hour, mday, mon, year, wday, yday, isdst;
};

// One file or folder of an ISO tree. Get it from NeroCreateIsoItemOfSize and release the
// tree with NeroFreeIsoItemTree. The long copies belong to the caller that made the item
// (not to the library), except in items the library made by an import (isReference).
struct NeroIsoItem
{
    char fileName[252];           // when shorter than 252 characters
    char* longFileName;           // else a separate copy, here
    std::int32_t isDirectory;
    std::int32_t isReference;     // taken over from a disc by NeroImportDataTrack
    char sourceFilePath[252];     // absolute path of the file's data
    char* longSourceFilePath;
    NeroIsoItem* firstChild;
    NeroIsoItem* nextItem;
    void* libraryData;            // the library's: an imported item's place on the disc
    std::uint32_t reserved0[3];
    NeroItemDate date;
    std::uint32_t reserved1[3];
};

// A zero-filled item record of at least `size` bytes (never fewer than
// sizeof(NeroIsoItem)); null when out of memory (no error text). Release it, within its
// tree, with NeroFreeIsoItemTree; never with NeroFreeMem.
NEROAPI_EXPORT NeroIsoItem* NeroCreateIsoItemOfSize(std::size_t size);
// Releases a list of items (chained through nextItem) with all their children (null is
// allowed), and the long copies of reference items, which the import made. The long
// copies of the caller's own items must have been released by the caller before. A
// track made from the tree must have been freed before.
NEROAPI_EXPORT void NeroFreeIsoItemTree(NeroIsoItem* list);

// Flags of an ISO track (NeroIsoTrackArgs::flags).
inline constexpr std::uint32_t NCITEF_USE_JOLIET = 0x1;
inline constexpr std::uint32_t NCITEF_USE_MODE2 = 0x2;
inline constexpr std::uint32_t NCITEF_USE_ROCKRIDGE = 0x4;
inline constexpr std::uint32_t NCITEF_CREATE_ISO_FS = 0x8;
inline constexpr std::uint32_t NCITEF_CREATE_UDF_FS = 0x10;
inline constexpr std::uint32_t NCITEF_DVDVIDEO_REALLOC = 0x4040;
inline constexpr std::uint32_t NCITEF_USE_ALLSPACE = 0x200;
inline constexpr std::uint32_t NCITEF_RELAX_JOLIET = 0x2000;
inline constexpr std::uint32_t NCITEF_DVDVIDEO_CMPT = 0x4000;
// Our own: the track carries SHA256SUMS at its root, the SHA-256 of every file taken
// while the image is written, in the format sha256sum writes. Refused when the root
// list already holds an item of that name, or holds imported items.
inline constexpr std::uint32_t NCITEF_CHECKSUM_LIST = 0x100000;
// The call flag: the second argument of NeroCreateIsoTrackEx is a NeroIsoTrackArgs.
inline constexpr std::uint32_t NCITEF_USE_STRUCT = 128;

struct NeroIsoTrackArgs
{
    std::uint32_t size;               // 0
    NeroIsoItem* root;                // first item of the root list
    NeroIsoItem* secondRoot;          // null
    const char* volumeName;
    std::uint32_t flags;              // NCITEF_* of the track
    const char* systemIdentifier;     // each of these: null for none
    const char* volumeSet;
    const char* publisher;
    const char* dataPreparer;
    const char* application;
    const char* copyright;
    const char* abstractFile;
    const char* bibliographicFile;
};

struct NeroIsoTrack;

// An ISO track from an item tree. With NCITEF_USE_STRUCT in callFlags, nameOrArgs is a
// NeroIsoTrackArgs and root is ignored (null); else nameOrArgs is the volume name and
// callFlags the track flags. The argument record and its texts are read during the
// call only; the tree and the files its items name must stay until the track is freed
// (the burn reads the files then). Null with an error text when refused: an item the
// track cannot hold, a source that is no regular file, mode 2, UDF. The track belongs
// to the caller: release it with NeroFreeIsoTrack, before its tree.
NEROAPI_EXPORT NeroIsoTrack* NeroCreateIsoTrackEx(NeroIsoItem* root, const void* nameOrArgs,
                                                  std::uint32_t callFlags);
// Releases a track (null is allowed); its tree stays the caller's.
NEROAPI_EXPORT void NeroFreeIsoTrack(NeroIsoTrack* track);

inline constexpr std::uint32_t NETS_NO_FS_OVERHEAD = 0x1;
inline constexpr std::uint32_t NETS_NO_DATA = 0x2;
inline constexpr std::uint32_t NETS_EXACT_SIZE = 0x4;
inline constexpr std::uint32_t NETS_FAILED = 0xFFFFFFFF;
// The track's size in 2048-byte blocks: the whole image, or without the file system
// (NETS_NO_FS_OVERHEAD) or without the files' data (NETS_NO_DATA). Reads no file data.
// NETS_FAILED with an error text for a null track or one too large to count.
NEROAPI_EXPORT std::uint32_t NeroEstimateTrackSize(NeroIsoTrack* track, std::uint32_t flags,
                                                   void* reserved);

// ---------------------------------------------------------------------------------
// Importing a disc's data track (for adding a session).

struct NeroImportInfo
{
    char volumeName[256];
    std::uint32_t sessionNumber;
    std::uint32_t reserved[16];
};
inline constexpr std::uint32_t NIITEF_IMPORT_ROCKRIDGE = 0x1;
inline constexpr std::uint32_t NIITEF_IMPORT_ISO_ONLY = 0x2;
inline constexpr std::uint32_t NIITEF_IMPORT_UDF = 0x4;
inline constexpr std::uint32_t NIITEF_IMPORT_VMS_SESSION = 0x8;
// Import results (*result).
inline constexpr std::int32_t NIIT_OK = 0;
inline constexpr std::int32_t NIIT_GENERIC_ERROR = 1;
inline constexpr std::int32_t NIIT_DRIVE_ERROR = 2;
inline constexpr std::int32_t NIIT_READ_ERROR = 3;
inline constexpr std::int32_t NIIT_FILESYSTEM_ERROR = 4;
inline constexpr std::int32_t NIIT_INVALID_TRACK = 5;

// Reads the data track of session `session` (-1: the last; only the last can be read)
// back as an item tree whose items are references (isReference 1; their long copies
// are the library's). *cdStamp receives a stamp of the disc, freed with NeroFreeCDStamp (pass it in
// the write record of the burn that adds to this disc). Null when nothing was read:
// *result says why (NIIT_*) and the error text says what. Release the tree with
// NeroFreeIsoItemTree; a track made from it must be freed first.
NEROAPI_EXPORT NeroIsoItem* NeroImportDataTrack(NeroDeviceHandle device, std::int32_t session,
                                                void** cdStamp, NeroImportInfo* info,
                                                std::uint32_t flags, std::int32_t* result,
                                                void* reserved);
// Releases a disc stamp (null is allowed); not with NeroFreeMem.
NEROAPI_EXPORT void NeroFreeCDStamp(void* cdStamp);

struct NeroVMSInfo
{
    std::uint32_t sessionCount;
    std::uint32_t lastSessionStart;
    char volumeNames[32][64];
    std::uint32_t reserved[16];
};
// Virtual multisession information of a rewritable disc: the sessions its table of
// contents shows; null with an error text when there is no disc to read. Free with
// NeroFreeMem.
NEROAPI_EXPORT NeroVMSInfo* NeroGetVMSInfo(NeroDeviceHandle device, void* reserved);

// ---------------------------------------------------------------------------------
// Progress.

using NeroProgressCallbackFn = NEROAPI_BOOL (*)(void* userData, std::uint32_t percent);
using NeroAbortedCallbackFn = NEROAPI_BOOL (*)(void* userData);
using NeroAddLogLineCallbackFn = void (*)(void* userData, std::int32_t kind, const char* text);
using NeroSetPhaseCallbackFn = void (*)(void* userData, const char* text);
using NeroDisableAbortCallbackFn = void (*)(void* userData, NEROAPI_BOOL abortEnabled);
using NeroSetMajorPhaseCallbackFn = void (*)(void* userData, std::int32_t phase, void* reserved);
using NeroSubTaskProgressCallbackFn = NEROAPI_BOOL (*)(void* userData, std::uint32_t percent);

// Log line kinds.
inline constexpr std::int32_t NERO_TEXT_INFO = 0;
inline constexpr std::int32_t NERO_TEXT_STOP = 1;
inline constexpr std::int32_t NERO_TEXT_EXCLAMATION = 2;
inline constexpr std::int32_t NERO_TEXT_QUESTION = 3;
inline constexpr std::int32_t NERO_TEXT_DRIVE = 4;

// Any callback may be null. Each receives userData first. Callbacks that return a
// value return non-zero to ask the library to stop. They run inside NeroBurn or NeroDAE
// on the caller's thread, and may call only the error and memory functions.
struct NeroProgress
{
    NeroProgressCallbackFn progressCallback;
    NeroAbortedCallbackFn abortedCallback;
    NeroAddLogLineCallbackFn addLogLineCallback;
    NeroSetPhaseCallbackFn setPhaseCallback;
    void* userData;
    NeroDisableAbortCallbackFn disableAbortCallback;
    NeroSetMajorPhaseCallbackFn setMajorPhaseCallback;
    NeroSubTaskProgressCallbackFn subTaskProgressCallback;
};

// A zero-filled progress record for the caller to fill in; null when out of memory.
// The library keeps no pointer to it after the call it was given to. Free with
// NeroFreeMem.
NEROAPI_EXPORT NeroProgress* NeroCreateProgress();

// Major phases announced through setMajorPhaseCallback.
inline constexpr std::int32_t NERO_PHASE_UNSPECIFIED = -1;
inline constexpr std::int32_t NERO_PHASE_START_SIMULATE = 32;
inline constexpr std::int32_t NERO_PHASE_DONE_SIMULATE = 33;
inline constexpr std::int32_t NERO_PHASE_FAIL_SIMULATE = 34;
inline constexpr std::int32_t NERO_PHASE_ABORT_SIMULATE = 35;
inline constexpr std::int32_t NERO_PHASE_START_WRITE = 36;
inline constexpr std::int32_t NERO_PHASE_DONE_WRITE = 37;
inline constexpr std::int32_t NERO_PHASE_FAIL_WRITE = 38;
inline constexpr std::int32_t NERO_PHASE_ABORT_WRITE = 39;
inline constexpr std::int32_t NERO_PHASE_PREPARE_ITEMS = 73;
inline constexpr std::int32_t NERO_PHASE_VERIFY_COMPILATION = 78;
inline constexpr std::int32_t NERO_PHASE_VERIFY_ABORTED = 79;
inline constexpr std::int32_t NERO_PHASE_VERIFY_END_OK = 80;
inline constexpr std::int32_t NERO_PHASE_VERIFY_END_FAIL = 81;
inline constexpr std::int32_t NERO_PHASE_START_FORMATTING = 98;
inline constexpr std::int32_t NERO_PHASE_FORMATTING_SUCCESSFUL = 100;
inline constexpr std::int32_t NERO_PHASE_FORMATTING_FAILED = 101;
inline constexpr std::int32_t NERO_PHASE_PREPARE_CD = 105;
inline constexpr std::int32_t NERO_PHASE_DONE_PREPARE_CD = 106;
inline constexpr std::int32_t NERO_PHASE_FAIL_PREPARE_CD = 107;
inline constexpr std::int32_t NERO_PHASE_ABORT_PREPARE_CD = 108;

// ---------------------------------------------------------------------------------
// Burning.

// What a write record describes (NeroBurn's compilationType).
inline constexpr std::int32_t NERO_ISO_AUDIO_CD = 0;
inline constexpr std::int32_t NERO_VIDEO_CD = 1;
inline constexpr std::int32_t NERO_BURN_IMAGE = 2;
inline constexpr std::int32_t NERO_FREESTYLE_CD = 3;

// Burn flags.
inline constexpr std::uint32_t NBF_SPEED_TEST = 0x1;
inline constexpr std::uint32_t NBF_SIMULATE = 0x2;
inline constexpr std::uint32_t NBF_WRITE = 0x4;
inline constexpr std::uint32_t NBF_DAO = 0x8;
inline constexpr std::uint32_t NBF_CLOSE_SESSION = 0x10;
inline constexpr std::uint32_t NBF_CD_TEXT = 0x20;
inline constexpr std::uint32_t NBF_BUF_UNDERRUN_PROT = 0x40;
inline constexpr std::uint32_t NBF_DISABLE_ABORT = 0x80;
inline constexpr std::uint32_t NBF_DETECT_NON_EMPTY_CDRW = 0x100;
inline constexpr std::uint32_t NBF_DISABLE_EJECT = 0x200;
inline constexpr std::uint32_t NBF_VERIFY = 0x400;
inline constexpr std::uint32_t NBF_SPEED_IN_KBS = 0x800;
inline constexpr std::uint32_t NBF_DVDP_BURN_30MM_AT_LEAST = 0x1000;
inline constexpr std::uint32_t NBF_CD_TEXT_IS_JAPANESE = 0x2000;
inline constexpr std::uint32_t NBF_BOOKTYPE_DVDROM = 0x4000;
inline constexpr std::uint32_t NBF_NO_BOOKTYPE_CHANGE = 0x8000;
// Our own: a disc written to the virtual recorder is augmented with dvdisaster's RS03
// error-correction data before it is put into the drive. Without dvdisaster, or when it
// fails, the disc is written without it and a log line and the phase text say so.
inline constexpr std::uint32_t NBF_ERROR_CORRECTION = 0x100000;

// NeroBurn's results.
inline constexpr std::int32_t NEROAPI_BURN_OK = 0;
inline constexpr std::int32_t NEROAPI_BURN_UNKNOWN_CD_FORMAT = 1;
inline constexpr std::int32_t NEROAPI_BURN_INVALID_DRIVE = 2;
inline constexpr std::int32_t NEROAPI_BURN_FAILED = 3;
inline constexpr std::int32_t NEROAPI_BURN_FUNCTION_NOT_ALLOWED = 4;
inline constexpr std::int32_t NEROAPI_BURN_DRIVE_NOT_ALLOWED = 5;
inline constexpr std::int32_t NEROAPI_BURN_USER_ABORT = 6;
inline constexpr std::int32_t NEROAPI_BURN_BAD_MESSAGE_FILE = 7;

// Reads an audio track's data for the library: fills up to `size` bytes, returns how
// many it wrote (0 at the end). Called on libburn's writer thread, not the caller's,
// while NeroBurn runs; it must not call into the library.
using NeroAudioReadFn = std::uint32_t (*)(void* userData, void* buffer, std::uint32_t size);

inline constexpr std::int32_t NERO_AUDIO_SOURCE_FILE = 0;     // the library reads sourcePath
inline constexpr std::int32_t NERO_AUDIO_SOURCE_CALLBACK = 1; // the caller's read function

// One audio track of a NeroWriteCD: 800 bytes.
struct NeroAudioTrack
{
    std::uint32_t pauseBlocks;     // pause before the track (150 for the first)
    std::int32_t sourceKind;       // NERO_AUDIO_SOURCE_*
    char sourcePath[256];          // ".wav", ".mp3", ".wma": the library decodes the file
    NeroAudioReadFn read;          // raw 16-bit stereo PCM, 2352 bytes a block
    void* readData;
    std::uint64_t lengthBytes;     // for a callback source: the data's length
    char isrc[16];
    std::uint8_t reserved[800 - 4 - 4 - 256 - 2 * sizeof(void*) - 8 - 16];
};
static_assert(sizeof(NeroAudioTrack) == 800);

// The write record of an ISO/audio disc: a header, then trackCount audio tracks.
struct NeroWriteCD
{
    const char* artist;
    const char* title;
    NeroIsoTrack* isoTrack;       // null: no data track
    std::int32_t cdExtra;
    void* cdStamp;                // from an import, else null
    std::uint32_t trackCount;
    std::uint32_t mediaType;      // MEDIA_* bits; 0: any
    std::uint32_t reserved[32];
    NeroAudioTrack tracks[1];
};

// The write record of an image burn.
struct NeroWriteImage
{
    char imagePath[256];
    std::uint32_t mediaType;
    std::uint32_t reserved[32];
};

// The write record of a Video CD or Super Video CD.
struct NeroVideoItem
{
    std::uint32_t pauseBlocks;
    std::int32_t itemType;        // 0 MPEG video, 1 JPEG still picture
    char sourcePath[256];
    std::uint32_t reserved[16];
};
struct NeroWriteVideoCD
{
    NEROAPI_BOOL superVideoCD;
    NEROAPI_BOOL ntsc;
    NeroIsoTrack* isoTrack;
    std::uint32_t itemCount;
    std::uint32_t reserved[32];
    NeroVideoItem items[1];
};

// The write record of a freestyle disc.
struct NeroFreestyleTrack
{
    std::int32_t mode;            // 0 mode 1, 1 mode 2, 2 audio
    char sourcePath[256];
    std::uint32_t pauseBlocks;
    std::uint32_t reserved[16];
};
struct NeroWriteFreestyleCD
{
    const char* artist;
    const char* title;
    NeroIsoTrack* isoTrack;
    std::uint32_t trackCount;
    std::uint32_t mediaType;
    std::uint32_t reserved[32];
    NeroFreestyleTrack tracks[1];
};

// Burns the compilation onto the open device and returns when the burn has ended. The
// write record, the tracks it names, their trees and files, and the progress record
// (null: no reports) stay the caller's and must stay valid until it returns. Exactly
// one of NBF_SIMULATE and NBF_WRITE is given; with NBF_SIMULATE nothing is written and
// the disc stays as it was. The progress callbacks, the idle callback and the
// user-dialog callback (questions 13, 20, 22) run inside this call, on the caller's
// thread; the user-dialog callback may erase the disc of this device (see
// NeroUserDialogCallbackFn). An image (virtual recorder, Image Recorder) is written
// beside its target and put in place only when the write and a verify (NBF_VERIFY)
// succeeded; a failed or aborted burn leaves the old disc or file as it was. Returns a
// NEROAPI_BURN_* value; anything but NEROAPI_BURN_OK comes with an error text.
NEROAPI_EXPORT std::int32_t NeroBurn(NeroDeviceHandle device, std::int32_t compilationType,
                                     void* writeRecord, std::uint32_t flags, std::uint32_t speed,
                                     NeroProgress* progress);

// ---------------------------------------------------------------------------------
// Questions (NeroUserDialogCallbackFn's question numbers) and their data.

enum NeroQuestion : std::int32_t
{
    DLG_DISCONNECT_RESTART = 2,
    DLG_DISCONNECT = 6,
    DLG_AUTO_INSERT = 7,
    DLG_RESTART = 10,
    DLG_AUTO_INSERT_RESTART = 11,
    DLG_SETTINGS_RESTART = 12,
    DLG_OVERBURN = 13,          // data: std::int32_t[2], total blocks and free blocks
    DLG_AUDIO_PROBLEMS = 14,    // data: the flags, as an integer in the pointer
    DLG_WAITCD = 15,            // data: the NeroWaitReason, as an integer in the pointer
    DLG_WAITCD_REMINDER = 16,
    DLG_COMP_REC_CONFLICT = 18,
    DLG_WRONG_MEDIUM = 19,
    DLG_FILESEL_IMAGE = 20,     // data: a char[256] for the image file's name
    DLG_BURNIMAGE_CANCEL = 21,
    DLG_NON_EMPTY_CDRW = 22,    // answer: 5 erase, 4 eject, 0 cancel
    DLG_COMP_NOT_SUPPORTED = 23,
    DLG_WRONG_MEDIUM_TYPE = 24,
    DLG_MEDIA_MISMATCH = 28,    // data: const char*[2], last detected and requested media
    DLG_MESSAGEBOX = 29,        // data: NeroMessageBoxData*, or null
};

// Why the library waits for a disc (DLG_WAITCD).
inline constexpr std::int32_t NERO_WAIT_INSERT_BLANK = 1;
inline constexpr std::int32_t NERO_WAIT_REMOVE = 2;
inline constexpr std::int32_t NERO_WAIT_INSERT_REWRITABLE = 5;
inline constexpr std::int32_t NERO_WAIT_WAITING_FOR_DRIVE = 22;

struct NeroMessageBoxData
{
    std::int32_t type;          // 0 OK, 1 Yes/No, 2 OK/Cancel, 3 Retry/Cancel,
                                // 4 Abort/Retry/Ignore, 5 Yes/No/Cancel
    std::int32_t icon;          // 0 information, 1 warning, 3 question, else error
    std::int32_t defaultAnswer; // -8 OK, -7 yes, -6 retry, -5 ignore, -4 no, -3 cancel, -2 abort
    const char* text;
};

// ---------------------------------------------------------------------------------
// Digital audio extraction and audio formats.

// Extracts an audio track into a file (".wav": a WAV file, else raw PCM), written beside
// the target and renamed over it when complete. The progress record (may be null) gets
// percentages, and its aborted callback and the idle callback are asked between reads. Returns 0 when done, 1 with an error
// text when not (the target then stays as it was).
NEROAPI_EXPORT std::int32_t NeroDAE(NeroDeviceHandle device, std::uint32_t startBlock,
                                    std::uint32_t lengthBlocks, const char* targetPath,
                                    std::uint32_t speedKBs, NeroProgress* progress);

struct NeroAudioFormat
{
    char extension[16];
    char description[64];
    NEROAPI_BOOL canRead;
    NEROAPI_BOOL canWrite;
};
struct NeroAudioFormatList
{
    std::uint32_t count;
    NeroAudioFormat formats[1];
};
// The audio file formats the library reads and writes; null with an error text when out
// of memory. Free with NeroFreeMem.
NEROAPI_EXPORT NeroAudioFormatList* NeroAudioGetFormatInfo();
struct NeroAudioItem;
// An audio target of a type (8: the configuration target); null with an error text when
// there is none (this library has none). Release with NeroAudioCloseItem.
NEROAPI_EXPORT NeroAudioItem* NeroAudioCreateTargetItem(std::int32_t type);
// Shows the item's configuration; true when it was changed (never, here).
NEROAPI_EXPORT NEROAPI_BOOL NeroAudioGUIConfigure(NeroAudioItem* item, void* reserved);
// Releases an audio item (null is allowed).
NEROAPI_EXPORT void NeroAudioCloseItem(NeroAudioItem* item);
