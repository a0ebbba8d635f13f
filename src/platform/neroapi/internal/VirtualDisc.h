// The virtual recorder's disc. Its state lives only in files, so every run of the
// engine (which loads the library afresh) sees the same disc:
//   <image folder>/.drive/disc.iso   the disc in the drive (absent: a blank disc)
//   <image folder>/.drive/lock       locked (flock) by the run that uses the drive
//   <image folder>/VOLUME.iso        discs taken out by Eject
// The image folder is $LEDGERLY_DISC_IMAGES when set, else "Disc Images" in the program
// folder. Nothing here ever touches another file of the image folder than the leftovers
// of its own killed writes (temporary names of platform/fs/DurableFile.h).
//
// Threads: the session's thread. Functions returning bool set the last error text
// (ErrorLog.h) when they return false.
#pragma once

#include "platform/neroapi/internal/DiscImageFile.h"
#include "platform/neroapi/internal/DriveLetters.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace neroapi
{

// What the virtual disc holds (read from its image).
using VirtualDiscContent = DiscImageContent;

class VirtualDisc
{
public:
    // The recorder's name in the drive list and its fixed drive letter.
    static constexpr const char* kDeviceName = "Virtual CD Recorder (Disc Images)";
    static constexpr char kDriveLetter = kVirtualRecorderLetter;
    // The disc's medium, its capacity and how far an overburn may go past it are those
    // of the medium the setting names (platform/media/VirtualMedia.h): a 700 MB CD-RW
    // unless a person chose another. The virtual disc holds no more than such a disc
    // would.
    static constexpr std::uint32_t kBlockSize = 2048;

    // The image folder, without a trailing separator.
    static std::string ImageFolder();
    // <image folder>/.drive
    static std::string DriveFolder();
    // <image folder>/.drive/disc.iso
    static std::string DiscPath();

    // Creates the image folder and .drive (mode 0700) when missing and checks that a
    // file can be created in .drive. False when the folder cannot be used.
    static bool Prepare();

    // How long a run waits for the drive while another run uses it.
    static constexpr std::chrono::milliseconds kDriveWait{3000};

    // Takes the drive for the caller's run: an exclusive lock (flock) on .drive/lock,
    // kept until ReleaseDrive, so that two runs never write, erase or eject the one disc
    // at once. While another run holds it, waits up to `wait`; then false, with a text
    // that says the drive is in use (and by which process). Once the drive is taken,
    // the temporary files that killed runs left in .drive and in the image folder are
    // removed (those whose process no longer runs; each removal is logged). Prepare()
    // first. Returns the lock's descriptor in `lockFd`.
    // `whileWaiting`, when given, is called once the drive is found in use and then at
    // every look (every 50 ms) while the run waits; it answers false to give up the wait
    // (false then, with a text saying so).
    static bool TakeDrive(int& lockFd, std::chrono::milliseconds wait = kDriveWait,
                          const std::function<bool()>& whileWaiting = {});
    // Lets go of the drive (no-op for -1); `lockFd` becomes -1.
    static void ReleaseDrive(int& lockFd);

    // True when the drive holds a disc with data (the disc file exists, whatever it
    // holds); false for the blank disc.
    static bool HasData();

    // Reads the disc's volume name and size with libisofs. False (with an error text
    // saying the disc is unreadable) when the disc is blank, the file is no ISO 9660
    // image, or cannot be read.
    static bool ReadContent(VirtualDiscContent& content);

    // A new temporary file in .drive for a write onto the disc (Prepare() first); empty
    // on failure. Put it into the drive with PutImage or remove it with DiscardTempFile.
    static std::string CreateTempImage();

    // Makes the finished image `finishedFile` (a file in .drive from CreateTempImage)
    // the disc in the drive: flushed, renamed over disc.iso, the folder flushed. On failure
    // the disc stays as it was and `finishedFile` is removed.
    static bool PutImage(const std::string& finishedFile);

    // Empties the drive: removes disc.iso (a blank disc is then in the drive). True
    // when the drive is blank afterwards.
    static bool Empty();

    // Takes the disc out. A blank disc files nothing (filedAs empty). A disc with data
    // is moved to "<image folder>/VOLUME.iso", VOLUME its Joliet volume name (else its
    // ISO 9660 one) made safe for a file name (a disc of a set, "PROJ 1 of 3", as
    // "PROJ (1 of 3)") and made unique ("VOLUME (2).iso", ...);
    // an existing file is never replaced. filedAs receives the new file's path. When the image folder and the
    // drive's folder lie on different file systems, the disc is copied across (synced,
    // then moved into place) and leaves the drive only once its copy is filed. A disc
    // file that is no ISO image, or a disc that cannot be filed, is not: false with an
    // error text, and the drive keeps it.
    static bool Eject(std::string& filedAs);

    // The name Eject files a disc under: its Joliet volume id, the name as it was given
    // (case and characters kept); the ISO 9660 id when there is no Joliet id or the
    // Joliet id was cut at its 16 characters and the ISO 9660 id holds more.
    static std::string FilingName(const VirtualDiscContent& content);

    // The file name (without ".iso") that Eject uses for a volume name: no '/', no
    // control characters, no leading '.', "DISC" when nothing is left.
    static std::string SafeFileStem(const std::string& volumeName);

    // A disc of a set, its volume name "PROJ 1 of 3", is filed as "PROJ (1 of 3)": the
    // discs of a set then sort together, in order, beside the project's own images.
    // Any other stem is returned as it is.
    static std::string SetDiscStem(const std::string& stem);
};

} // namespace neroapi
