// The parsed form of one engine argument vector. Every text field and every file
// specification points into the argument vector (or into a parameter file's tokens);
// the record neither copies nor frees them, so the vector must outlive the run.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// Declared but not defined here: the record names it only in the return type of a friend
// declaration, for which an incomplete type is enough.
struct EngineOptionRow;

// The command of a run (0: none given).
enum EngineCommand : std::int32_t
{
    COMMAND_NONE = 0,
    COMMAND_LISTDRIVES = 1,
    COMMAND_READ = 2,
    COMMAND_WRITE = 3,
    COMMAND_CDINFO = 4,
    COMMAND_ERASE = 5,
    COMMAND_EJECT = 6,
    COMMAND_LOAD = 7,
    COMMAND_VERSION = 8,
    COMMAND_DRIVEINFO = 9,
    COMMAND_INTERNAL = 10,
    COMMAND_LISTFORMATS = 11,
    COMMAND_GET_SPEEDS = 12,
    COMMAND_IMAGEINFO = 13,
    COMMAND_ESTIMATE = 14,
};

// What a write puts on the disc. Data and audio tracks share BURN_ISO_AUDIO, so the kind alone
// does not tell them apart; EngineOptions keeps m_bAudio and m_bIsoVolumeGiven beside it.
enum BurnKind : std::int32_t
{
    BURN_NONE = 0,
    BURN_ISO_AUDIO = 1,
    BURN_VIDEOCD = 2,
    BURN_SVIDEOCD = 3,
    BURN_IMAGE = 4,
    BURN_FREESTYLE = 5,
};

// The mode of a single track, not of the whole burn. TrackEntry stores it as a plain integer,
// which the unscoped enum converts to by itself; the way back needs a cast.
enum FreestyleMode : std::int32_t
{
    FREESTYLE_MODE1 = 0,
    FREESTYLE_MODE2 = 1,
    FREESTYLE_AUDIO = 2,
};

// One slot of the fixed track array in EngineOptions. A slot that has not been filled has number
// 0, a null file name and FREESTYLE_MODE1, so the mode alone does not show whether a slot is in
// use.
struct TrackEntry
{
    std::int32_t m_iTrackNumber = 0;
    const char* m_pszFileName = nullptr;
    std::int32_t m_iFreestyleMode = FREESTYLE_MODE1;
};

// The most tracks an audio CD can have, and the size of EngineOptions::m_tracks, whose indices
// therefore run from 0 to 98. The error message about too many tracks has its 99 written out, so a
// change here must be made there as well.
inline constexpr int MAX_TRACKS = 99;

class ArgumentParser;

// A new record holds the defaults given at its members, and the public side only reads them:
// writing is left to ArgumentParser and to the members the option table points at. Copying is
// allowed but shallow for text, since a copy has the same character pointers as its source and
// depends on the same argument vector.
class EngineOptions
{
public:
    using Flag = std::uint8_t;

    // Read accessors, one per field, in declaration order.
    bool GetForceEraseCDRW() const { return m_bForceEraseCDRW; }
    bool GetNeroLogTimestamp() const { return m_bNeroLogTimestamp; }
    EngineCommand GetCommand() const { return m_command; }
    // Null until a name is set, like the other text getters except GetTempPath, so a caller must
    // test the result before using it as a string.
    const char* GetDriveName() const { return m_pszDriveName; }
    bool GetReal() const { return m_bReal; }
    bool GetTAO() const { return m_bTAO; }
    bool GetUnderrunProtection() const { return m_bUnderrunProt; }
    const char* GetArtist() const { return m_pszArtist; }
    const char* GetTitle() const { return m_pszTitle; }
    std::int32_t GetReadSpeed() const { return m_iReadSpeed; }
    // The raw value, -1 while no speed is set. GetEffectiveSpeed gives a value that is never
    // negative.
    std::int32_t GetSpeed() const { return m_iSpeed; }
    std::int32_t GetSpeedInKBps() const { return m_iSpeedInKBps; }
    bool GetCDExtra() const { return m_bCDExtra; }
    bool GetEnableAbort() const { return m_bEnableAbort; }
    bool GetSpeedTest() const { return m_bSpeedTest; }
    bool GetCloseSession() const { return m_bCloseSession; }
    std::int32_t GetSessionToImport() const { return m_iSessionToImport; }
    bool GetImport() const { return m_bImport; }
    bool GetDetectNonEmptyCDRW() const { return m_bDetectNonEmptyCDRW; }
    bool GetCDText() const { return m_bCDText; }
    bool GetUseRockridge() const { return m_bUseRockridge; }
    bool GetCreateIsoFs() const { return m_bCreateIsoFs; }
    bool GetCreateUdfFs() const { return m_bCreateUdfFs; }
    bool GetDVDVideoRealloc() const { return m_bDVDVideoRealloc; }
    bool GetDVDVideoCmpt() const { return m_bDVDVideoCmpt; }
    bool GetImportUDF() const { return m_bImportUDF; }
    bool GetImportVMSSession() const { return m_bImportVMSSession; }
    bool GetDisableEject() const { return m_bDisableEject; }
    bool GetVerify() const { return m_bVerify; }
    bool GetChecksums() const { return m_bChecksums; }
    bool GetErrorCorrection() const { return m_bErrorCorrection; }
    bool GetAudio() const { return m_bAudio; }
    bool GetIsoVolumeGiven() const { return m_bIsoVolumeGiven; }
    const char* GetVolumeName() const { return m_pszVolumeName; }
    bool GetIsoNoJoliet() const { return m_bIsoNoJoliet; }
    bool GetIsoMode2() const { return m_bIsoMode2; }
    bool GetIsoDataTrack() const { return m_bIsoDataTrack; }
    bool GetDVD() const { return m_bDVD; }
    bool GetDVDHighCompatibility() const { return m_bDVDHighCompatibility; }
    BurnKind GetBurnKind() const { return m_burnKind; }
    const char* GetImageFile() const { return m_pszImageFile; }
    std::int32_t GetEraseMode() const { return m_iEraseMode; }
    std::int32_t GetTrackCount() const { return m_iTrackCount; }
    // The index is not checked: it must lie from 0 to MAX_TRACKS - 1, and a loop over the tracks
    // should stop at GetTrackCount. The reference points into this record and ends with it.
    const TrackEntry& GetTrack(int index) const { return m_tracks[index]; }
    bool GetWriteErrorLogFile() const { return m_bWriteErrorLogFile; }
    const char* GetResultLogFile() const { return m_pszResultLogFile; }
    // Refers to the record's own list. The vector belongs to the record, but the strings its
    // pointers lead to do not.
    const std::vector<const char*>& GetFileSpecs() const { return m_fileSpecs; }
    bool GetParameterFileRead() const { return m_bParameterFileRead; }
    const char* GetTempPath() const { return m_pszTempPath; }
    bool GetRecursive() const { return m_bRecursive; }
    std::uint32_t GetMediaType() const { return m_dwMediaType; }
    bool GetUserInteraction() const { return m_bUserInteraction; }
    const char* GetOutputImage() const { return m_pszOutputImage; }
    bool GetUseAllSpace() const { return m_bUseAllSpace; }
    bool GetRelaxJoliet() const { return m_bRelaxJoliet; }
    bool GetJapaneseCDText() const { return m_bJapaneseCDText; }
    bool GetBookTypeDVDROM() const { return m_bBookTypeDVDROM; }
    bool GetNoBookTypeChange() const { return m_bNoBookTypeChange; }
    bool GetDisableEjectAfterErase() const { return m_bDisableEjectAfterErase; }
    bool GetForceEjectAfterErase() const { return m_bForceEjectAfterErase; }
    const char* GetImageInfoFile() const { return m_pszImageInfoFile; }
    const char* GetSystemIdentifier() const { return m_pszSystemIdentifier; }
    const char* GetVolumeSet() const { return m_pszVolumeSet; }
    const char* GetPublisher() const { return m_pszPublisher; }
    const char* GetDataPreparer() const { return m_pszDataPreparer; }
    const char* GetApplication() const { return m_pszApplication; }
    const char* GetCopyright() const { return m_pszCopyright; }
    const char* GetAbstract() const { return m_pszAbstract; }
    const char* GetBibliographic() const { return m_pszBibliographic; }
    bool GetBackup() const { return m_bBackup; }
    std::int32_t GetVideoResolution() const { return m_iVideoResolution; }
    bool GetEstimateNoFsOverhead() const { return m_bEstimateNoFsOverhead; }
    bool GetEstimateNoData() const { return m_bEstimateNoData; }
    bool GetEstimateNoExactSize() const { return m_bEstimateNoExactSize; }

    // The speed in KB/s when that field is 0 or more, else the speed when that field
    // is 0 or more, else 0.
    std::int32_t GetEffectiveSpeed() const
    {
        // With KB/s at -1 and speed at 16 the result is 16; with both at -1 it is 0. A KB/s value
        // of 0 also wins, because the test is for 0 or more. The result does not carry its unit: a
        // caller that needs it must check whether GetSpeedInKBps is 0 or more.
        return m_iSpeedInKBps >= 0 ? m_iSpeedInKBps : (m_iSpeed >= 0 ? m_iSpeed : 0);
    }
    // The number of file specifications.
    int GetDataFileCount() const { return static_cast<int>(m_fileSpecs.size()); }

private:
    // The parser fills the private members directly, as there are no setters.
    friend class ArgumentParser;
    // The option table points at the members its options set.
    friend std::span<const EngineOptionRow> EngineOptionTable();

    // Flags are bytes that start at 0 unless stated otherwise, and their getters turn any nonzero
    // value into true.
    Flag m_bForceEraseCDRW = 0;
    Flag m_bNeroLogTimestamp = 0;
    EngineCommand m_command = COMMAND_NONE;
    const char* m_pszDriveName = nullptr;
    Flag m_bReal = 0;
    Flag m_bTAO = 0;
    Flag m_bUnderrunProt = 0;
    const char* m_pszArtist = nullptr;
    const char* m_pszTitle = nullptr;
    // Starts at 0 and not at -1 like the two speeds below, so an explicit 0 looks the same as no
    // value. GetEffectiveSpeed does not consult it.
    std::int32_t m_iReadSpeed = 0;
    // The start value -1 stands for no speed, which keeps 0 usable as a value of its own.
    std::int32_t m_iSpeed = -1;
    std::int32_t m_iSpeedInKBps = -1;
    Flag m_bCDExtra = 0;
    Flag m_bEnableAbort = 0;
    Flag m_bSpeedTest = 0;
    Flag m_bCloseSession = 0;
    // Starts at -1, so that session 0 can be told from no session.
    std::int32_t m_iSessionToImport = -1;
    Flag m_bImport = 0;
    Flag m_bDetectNonEmptyCDRW = 0;
    Flag m_bCDText = 0;
    Flag m_bUseRockridge = 0;
    Flag m_bCreateIsoFs = 0;
    Flag m_bCreateUdfFs = 0;
    Flag m_bDVDVideoRealloc = 0;
    Flag m_bDVDVideoCmpt = 0;
    Flag m_bImportUDF = 0;
    Flag m_bImportVMSSession = 0;
    Flag m_bDisableEject = 0;
    Flag m_bVerify = 0;
    Flag m_bAudio = 0;
    Flag m_bIsoVolumeGiven = 0;
    const char* m_pszVolumeName = nullptr;
    Flag m_bIsoNoJoliet = 0;
    Flag m_bIsoMode2 = 0;
    Flag m_bIsoDataTrack = 0;
    Flag m_bDVD = 0;
    Flag m_bDVDHighCompatibility = 0;
    BurnKind m_burnKind = BURN_NONE;
    const char* m_pszImageFile = nullptr;
    // A record in which no mode was set asks for the quick erase.
    std::int32_t m_iEraseMode = 1; // 1 quick, 0 entire
    std::int32_t m_iTrackCount = 0;
    // Held inside the record, so each copy of the options copies all 99 slots: at 24 bytes a slot
    // on a usual 64-bit platform, 2376 bytes. m_iTrackCount says how many are in use and must stay
    // within MAX_TRACKS.
    TrackEntry m_tracks[MAX_TRACKS];
    // One of the few flags that start set: the library's error log is written unless this is
    // cleared.
    Flag m_bWriteErrorLogFile = 1;
    const char* m_pszResultLogFile = nullptr;
    std::vector<const char*> m_fileSpecs;
    Flag m_bParameterFileRead = 0;
    // The one text field that does not start as null, so it can be read as a string even when no
    // path was set.
    const char* m_pszTempPath = "";
    Flag m_bRecursive = 0;
    std::uint32_t m_dwMediaType = 0;
    // Starts set in each new record, whereas the process-wide g_bNoInteraction stays set for later
    // runs once a run has set it.
    Flag m_bUserInteraction = 1;
    const char* m_pszOutputImage = nullptr;
    Flag m_bUseAllSpace = 0;
    Flag m_bRelaxJoliet = 0;
    Flag m_bJapaneseCDText = 0;
    Flag m_bBookTypeDVDROM = 0;
    Flag m_bNoBookTypeChange = 0;
    // Together with the flag below this leaves a third state: with both at 0, neither choice was
    // asked for. The record itself does not keep both from being set.
    Flag m_bDisableEjectAfterErase = 0;
    Flag m_bForceEjectAfterErase = 0;
    const char* m_pszImageInfoFile = nullptr;
    const char* m_pszSystemIdentifier = nullptr;
    const char* m_pszVolumeSet = nullptr;
    const char* m_pszPublisher = nullptr;
    const char* m_pszDataPreparer = nullptr;
    const char* m_pszApplication = nullptr;
    const char* m_pszCopyright = nullptr;
    const char* m_pszAbstract = nullptr;
    const char* m_pszBibliographic = nullptr;
    Flag m_bBackup = 0;
    // As 0 is also the start value, PAL is the default and cannot be told from an explicit choice
    // of PAL.
    std::int32_t m_iVideoResolution = 0; // 0 PAL, 1 NTSC
    // This flag and the next two are worded as negatives, so their start value 0 leaves nothing
    // out of an estimate.
    Flag m_bEstimateNoFsOverhead = 0;
    Flag m_bEstimateNoData = 0;
    Flag m_bEstimateNoExactSize = 0;
    // The list takes room on the disc as well; PlanProjectSet keeps blocks free for it when its
    // checksums argument is true.
    Flag m_bChecksums = 0;       // our own: SHA256SUMS at the disc's root
    Flag m_bErrorCorrection = 0; // our own: dvdisaster's RS03 data on a virtual disc

    // The tokens of the parameter file read in this parse; text fields may point into
    // them. Shared by copies of the record, so they live as long as any copy does.
    std::shared_ptr<const std::vector<std::string>> m_parameterFileTokens;
    // Whether --speed / --speed_in_kbps was given (any value, -1 too): they exclude
    // each other.
    Flag m_bSpeedGiven = 0;
    // The number alone cannot show this: -1 is both the start value of m_iSpeedInKBps and a value
    // that can be given, so a test for 0 or more would miss an explicit -1.
    Flag m_bSpeedInKBpsGiven = 0;
};
