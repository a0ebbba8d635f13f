#include "burn/ArgumentParser.h"

#include "burn/AsciiText.h"
#include "burn/EngineConsole.h"
#include "burn/EngineFlags.h"
#include "burn/MediaTypes.h"
#include "burn/ParameterFileTokenizer.h"
#include "burn/UsageText.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using EO = EngineOptions;
using A = OptionAction;

// A parameter file larger than this is refused rather than read into memory.
constexpr std::size_t kMaxParameterFileBytes = 16u * 1024u * 1024u;

} // namespace

// Matching order is the order of this table.
const EngineOptionRow ArgumentParser::kOptions[ENGINE_OPTION_COUNT] = {
    {"--listdrives", A::Command, COMMAND_LISTDRIVES, nullptr, nullptr, nullptr,
     "List the available drives."},
    {"--version", A::Command, COMMAND_VERSION, nullptr, nullptr, nullptr,
     "Show the version of this program and of NeroAPI."},
    {"--cdinfo", A::Command, COMMAND_CDINFO, nullptr, nullptr, nullptr,
     "Show information about the disc in the drive."},
    {"--read", A::Command, COMMAND_READ, nullptr, nullptr, nullptr,
     "Read the audio tracks named by --NN options into WAV or PCM files."},
    {"--write", A::Command, COMMAND_WRITE, nullptr, nullptr, nullptr, "Write a disc."},
    {"--erase", A::Command, COMMAND_ERASE, nullptr, nullptr, nullptr,
     "Erase the rewritable disc in the drive."},
    {"--eject", A::Command, COMMAND_EJECT, nullptr, nullptr, nullptr, "Eject disc."},
    {"--load", A::Command, COMMAND_LOAD, nullptr, nullptr, nullptr, "Load disc (close the tray)."},
    {"--driveinfo", A::Command, COMMAND_DRIVEINFO, nullptr, nullptr, nullptr,
     "Show information about the drive."},
    {"--listformats", A::Command, COMMAND_LISTFORMATS, nullptr, nullptr, nullptr,
     "List the audio file formats NeroAPI can read and write."},
    {"--get_speeds", A::Command, COMMAND_GET_SPEEDS, nullptr, nullptr, nullptr,
     "List the read and write speeds of the drive."},
    {"--estimate", A::Command, COMMAND_ESTIMATE, nullptr, nullptr, nullptr,
     "Estimate the size of the track the other options describe."},
    {"--internal", A::Command, COMMAND_INTERNAL, nullptr, nullptr, nullptr,
     "Open the configuration of the audio target."},
    {"--drivename", A::Text, CLE_MISSING_DRIVENAME, nullptr, &EO::m_pszDriveName, "<name>",
     "The drive to use: its name as --listdrives shows it, or its drive letter."},
    {"--no_user_interaction", A::NoInteraction, 0, &EO::m_bUserInteraction, nullptr, nullptr,
     "Never wait for a person: every question gets its default answer, and a question "
     "that needs a person ends the run."},
    {"--real", A::SetFlag, 0, &EO::m_bReal, nullptr, nullptr,
     "Really write (without it the write is only simulated)."},
    {"--tao", A::SetFlag, 0, &EO::m_bTAO, nullptr, nullptr,
     "Write track at once (the default is disc at once)."},
    {"--underrun_prot", A::SetFlag, 0, &EO::m_bUnderrunProt, nullptr, nullptr,
     "Use the drive's buffer underrun protection."},
    {"--no_error_log", A::ClearFlag, 0, &EO::m_bWriteErrorLogFile, nullptr, nullptr,
     "Do not write NeroAPI's error log to neroerr.txt."},
    {"--speedtest", A::SetFlag, 0, &EO::m_bSpeedTest, nullptr, nullptr,
     "Test the speed of the sources before writing."},
    {"--enable_abort", A::SetFlag, 0, &EO::m_bEnableAbort, nullptr, nullptr,
     "Do not announce when the process cannot be interrupted."},
    {"--close_session", A::SetFlag, 0, &EO::m_bCloseSession, nullptr, nullptr,
     "Close the session only, not the disc."},
    {"--detect_non_empty_cdrw", A::SetFlag, 0, &EO::m_bDetectNonEmptyCDRW, nullptr, nullptr,
     "Ask what to do when the rewritable disc in the drive is not empty."},
    {"--cd_text", A::SetFlag, 0, &EO::m_bCDText, nullptr, nullptr, "Write CD text."},
    {"--japanese_cd_text", A::SetFlag, 0, &EO::m_bJapaneseCDText, nullptr, nullptr,
     "The CD text is Japanese."},
    {"--booktype_dvdrom", A::SetFlag, 0, &EO::m_bBookTypeDVDROM, nullptr, nullptr,
     "Set the book type of the DVD to DVD-ROM."},
    {"--no_booktype_change", A::SetFlag, 0, &EO::m_bNoBookTypeChange, nullptr, nullptr,
     "Leave the book type of the DVD as it is."},
    {"--use_rockridge", A::SetFlag, 0, &EO::m_bUseRockridge, nullptr, nullptr,
     "Add Rock Ridge names and attributes to the ISO file system."},
    {"--create_iso_fs", A::SetFlag, 0, &EO::m_bCreateIsoFs, nullptr, nullptr,
     "Create an ISO 9660 file system."},
    {"--create_udf_fs", A::SetFlag, 0, &EO::m_bCreateUdfFs, nullptr, nullptr,
     "Create a UDF file system."},
    {"--dvdvideo_realloc", A::SetFlag, 0, &EO::m_bDVDVideoRealloc, nullptr, nullptr,
     "Reallocate DVD-Video files as players expect them."},
    {"--dvdvideo_cmpt", A::SetFlag, 0, &EO::m_bDVDVideoCmpt, nullptr, nullptr,
     "Keep the file system DVD-Video compatible."},
    {"--use_allspace", A::SetFlag, 0, &EO::m_bUseAllSpace, nullptr, nullptr,
     "Use all the space of the disc."},
    {"--relax_joliet", A::SetFlag, 0, &EO::m_bRelaxJoliet, nullptr, nullptr,
     "Allow longer Joliet names than the standard does."},
    {"--import_rockridge", A::Ignored, 0, nullptr, nullptr, nullptr,
     "Accepted for compatibility; changes nothing."},
    {"--import_udf", A::SetFlag, 0, &EO::m_bImportUDF, nullptr, nullptr,
     "Import the UDF file system of the disc."},
    {"--import_vms_session", A::SetFlag, 0, &EO::m_bImportVMSSession, nullptr, nullptr,
     "Import a virtual multisession of a rewritable disc."},
    {"--import_iso_only", A::Import, 0, nullptr, nullptr, "[<session>]", "The same as --import."},
    {"--prefer_rockridge", A::Ignored, 0, nullptr, nullptr, nullptr,
     "Accepted for compatibility; changes nothing."},
    {"--disable_eject", A::SetFlag, 0, &EO::m_bDisableEject, nullptr, nullptr,
     "Do not eject the disc after writing."},
    {"--verify", A::SetFlag, 0, &EO::m_bVerify, nullptr, nullptr, "Verify the data after writing."},
    {"--error_log", A::Text, CLE_MISSING_ERROR_LOG_FILENAME, nullptr, &EO::m_pszResultLogFile,
     "<log filename>", "Also write the result message of the run to this file."},
    {"--artist", A::Text, CLE_MISSING_ARTIST, nullptr, &EO::m_pszArtist, "<artist>",
     "The artist of the audio disc."},
    {"--title", A::Text, CLE_MISSING_TITLE, nullptr, &EO::m_pszTitle, "<title>",
     "The title of the audio disc."},
    {"--read_speed", A::ReadSpeed, CLE_MISSING_SPEED, nullptr, nullptr, "<KB/s>",
     "The speed of reading audio tracks."},
    {"--speed", A::Speed, CLE_MISSING_SPEED, nullptr, nullptr, "<speed>",
     "The write speed, as a multiple of the medium's base speed."},
    {"--speed_in_kbps", A::SpeedInKBps, CLE_MISSING_SPEED, nullptr, nullptr, "<KB/s>",
     "The write speed in KB/s (not together with --speed)."},
    {"--import", A::Import, 0, nullptr, nullptr, "[<session>]",
     "Add to the data of the disc: import the session (the last one when no number "
     "follows)."},
    {"--cdextra", A::SetFlag, 0, &EO::m_bCDExtra, nullptr, nullptr,
     "Write a CD Extra disc (audio tracks, then a data session)."},
    {"--iso", A::Iso, CLE_MISSING_VOLUME_NAME, nullptr, nullptr, "<volume name>",
     "Write an ISO data track with this volume name; the files named after it become its "
     "content."},
    {"--iso-no-joliet", A::SetFlag, 0, &EO::m_bIsoNoJoliet, nullptr, nullptr,
     "Write no Joliet names."},
    {"--iso-mode2", A::SetFlag, 0, &EO::m_bIsoMode2, nullptr, nullptr,
     "Write the data track in mode 2."},
    {"--audio", A::Audio, 0, &EO::m_bAudio, nullptr, nullptr,
     "Write an audio disc (the track files are audio files)."},
    {"--videocd", A::VideoCD, BURN_VIDEOCD, nullptr, nullptr, nullptr, "Write a Video CD."},
    {"--svideocd", A::VideoCD, BURN_SVIDEOCD, nullptr, nullptr, nullptr, "Write a Super Video CD."},
    {"--image", A::Image, CLE_MISSING_IMAGE_FILENAME, nullptr, &EO::m_pszImageFile, "<image file>",
     "Write this disc image."},
    {"--freestyle_mode1", A::Freestyle, FREESTYLE_MODE1, nullptr, nullptr, "<file>",
     "Add a mode 1 data track from this file."},
    {"--freestyle_mode2", A::Freestyle, FREESTYLE_MODE2, nullptr, nullptr, "<file>",
     "Add a mode 2 data track from this file."},
    {"--freestyle_audio", A::Freestyle, FREESTYLE_AUDIO, nullptr, nullptr, "<file>",
     "Add an audio track from this file."},
    {"--entire", A::Entire, 0, nullptr, nullptr, nullptr,
     "Erase the entire disc (the default is quick erase)."},
    {"--dvd", A::SetFlag, 0, &EO::m_bDVD, nullptr, nullptr, "Write a DVD."},
    {"--dvd_high_compatibility", A::SetFlag, 0, &EO::m_bDVDHighCompatibility, nullptr, nullptr,
     "Write a DVD that more players can read."},
    {"--recursive", A::SetFlag, 0, &EO::m_bRecursive, nullptr, nullptr,
     "Do a recursive file search."},
    {"--nero_log_timestamp", A::SetFlag, 0, &EO::m_bNeroLogTimestamp, nullptr, nullptr,
     "Name the error log neroerrYYYYMMDDHHMMSS.txt after the time of the run."},
    {"--force_erase_cdrw", A::SetFlag, 0, &EO::m_bForceEraseCDRW, nullptr, nullptr,
     "Erase a rewritable disc that is not empty without asking."},
    {"--temp_path", A::Text, CLE_MISSING_TEMP_PATH, nullptr, &EO::m_pszTempPath, "<path>",
     "The folder for temporary files."},
    {"--media_type", A::MediaType, CLE_MISSING_MEDIA_TYPE, nullptr, nullptr, "<media>",
     "The media to use, names joined by '+':"},
    {"--disable_eject_after_erase", A::SetFlag, 0, &EO::m_bDisableEjectAfterErase, nullptr, nullptr,
     "Do not eject the disc after erasing it."},
    {"--force_eject_after_erase", A::SetFlag, 0, &EO::m_bForceEjectAfterErase, nullptr, nullptr,
     "Eject the disc after erasing it."},
    {"--output_image", A::Text, CLE_MISSING_OUTPUT_IMAGE, nullptr, &EO::m_pszOutputImage, "<file>",
     "The image file the image recorder writes."},
    {"--imageinfo", A::ImageInfo, CLE_MISSING_IMAGEINFO_FILENAME, nullptr, &EO::m_pszImageInfoFile,
     "<image file>", "Show the disc information of an image file."},
    {"--system_identifier", A::Text, CLE_MISSING_SYSTEM_IDENTIFIER, nullptr,
     &EO::m_pszSystemIdentifier, "<text>", "The system identifier of the ISO volume."},
    {"--volume_set", A::Text, CLE_MISSING_VOLUME_SET, nullptr, &EO::m_pszVolumeSet, "<text>",
     "The volume set of the ISO volume."},
    {"--publisher", A::Text, CLE_MISSING_PUBLISHER, nullptr, &EO::m_pszPublisher, "<text>",
     "The publisher of the ISO volume."},
    {"--data_preparer", A::Text, CLE_MISSING_DATA_PREPARER, nullptr, &EO::m_pszDataPreparer,
     "<text>", "The data preparer of the ISO volume."},
    {"--application", A::Text, CLE_MISSING_APPLICATION, nullptr, &EO::m_pszApplication, "<text>",
     "The application of the ISO volume."},
    {"--copyright", A::Text, CLE_MISSING_COPYRIGHT, nullptr, &EO::m_pszCopyright, "<file>",
     "The copyright file of the ISO volume."},
    {"--abstract", A::Text, CLE_MISSING_ABSTRACT, nullptr, &EO::m_pszAbstract, "<file>",
     "The abstract file of the ISO volume."},
    {"--bibliographic", A::Text, CLE_MISSING_BIBLIOGRAPHIC, nullptr, &EO::m_pszBibliographic,
     "<file>", "The bibliographic file of the ISO volume."},
    {"--backup", A::SetFlag, 0, &EO::m_bBackup, nullptr, nullptr, "Write a backup."},
    {"--video_resolution", A::VideoResolution, CLE_MISSING_VIDEO_RESOLUTION, nullptr, nullptr,
     "<pal|ntsc>", "The video standard of a (Super) Video CD (the default is PAL)."},
    {"--estimate_no_fs_overhead", A::SetFlag, 0, &EO::m_bEstimateNoFsOverhead, nullptr, nullptr,
     "Estimate without the file system's overhead."},
    {"--estimate_no_data", A::SetFlag, 0, &EO::m_bEstimateNoData, nullptr, nullptr,
     "Estimate without the files' data."},
    {"--estimate_no_exact_size", A::SetFlag, 0, &EO::m_bEstimateNoExactSize, nullptr, nullptr,
     "Estimate quickly, without the exact size."},
};

std::span<const EngineOptionRow> ArgumentParser::Options()
{
    return kOptions;
}

bool ParseEngineNumber(const char* value, std::int32_t& number)
{
    if (!value)
        return false;
    const char* p = value;
    if (*p == '\0')
    {
        number = 0;
        return true;
    }
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (*p < '0' || *p > '9')
        return false;
    std::int64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > std::int64_t{INT32_MAX} + 1)
            return false;
    }
    if (*p != '\0')
        return false;
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > INT32_MAX || signedValue < INT32_MIN)
        return false;
    number = static_cast<std::int32_t>(signedValue);
    return true;
}

bool ParseArguments(EngineOptions& options, int argc, const char* const argv[])
{
    return ArgumentParser::Parse(options, argc, argv);
}

bool ReadParameterFile(EngineOptions& options, const char* path)
{
    return ArgumentParser::ReadParameterFile(options, path);
}

bool ArgumentParser::Parse(EngineOptions& options, int argc, const char* const argv[])
{
    if (argc < 0 || !argv)
        argc = 0;
    for (int i = 0; i < argc; ++i)
        if (!argv[i])
        {
            argc = i;
            break;
        }
    return ParseList(options, argc, argv, false);
}

bool ArgumentParser::Report(std::int32_t error)
{
    const char* message = GetCommandLineErrorMessage(error);
    engine_console::Print("%s\n", message ? message : "");
    PrintUsage();
    return false;
}

bool ArgumentParser::ParseList(EngineOptions& options, int argc, const char* const argv[],
                               bool inParameterFile)
{
    if (argc == 0 && !inParameterFile)
    {
        PrintUsage();
        return false;
    }
    for (int i = 0; i < argc; ++i)
    {
        const Outcome outcome = HandleArgument(options, argc, argv, i);
        if (outcome.silentFailure)
            return false;
        if (outcome.error != CLE_EVERYTHING_FINE)
            return Report(outcome.error);
    }

    if (options.m_command == COMMAND_WRITE && options.m_burnKind == BURN_NONE)
        return Report(CLE_NO_BURN_TYPE);
    if ((options.m_burnKind == BURN_ISO_AUDIO || options.m_burnKind == BURN_VIDEOCD ||
         options.m_burnKind == BURN_SVIDEOCD) &&
        options.m_iTrackCount == 0 && options.m_fileSpecs.empty())
        return Report(CLE_NO_TRACKS);
    if (options.m_command == COMMAND_NONE)
        return Report(CLE_NO_COMMAND);
    return true;
}

ArgumentParser::Outcome ArgumentParser::HandleArgument(EngineOptions& options, int argc,
                                                       const char* const argv[], int& index)
{
    const char* argument = argv[index];
    for (const EngineOptionRow& option : kOptions)
        if (ascii_text::EqualNoCase(argument, option.name))
            return HandleOption(options, option, argc, argv, index);

    if (argument[0] == '@')
        return HandleParameterFile(options, argument + 1);
    if (argument[0] == '-' && argument[1] == '-')
        return {HandleTrackNumber(options, argument, argc, argv, index), false};
    return {HandlePlainArgument(options, argument), false};
}

ArgumentParser::Outcome ArgumentParser::HandleOption(EngineOptions& options,
                                                     const EngineOptionRow& option, int argc,
                                                     const char* const argv[], int& index)
{
    // A value option takes the next argument whatever it looks like.
    const char* next = index + 1 < argc ? argv[index + 1] : nullptr;
    const auto consume = [&] { ++index; };

    switch (option.action)
    {
    case A::Command:
        if (options.m_command != COMMAND_NONE)
            return {CLE_MULTIPLE_COMMANDS};
        options.m_command = static_cast<EngineCommand>(option.value);
        return {};
    case A::ImageInfo:
        if (options.m_command != COMMAND_NONE)
            return {CLE_MULTIPLE_COMMANDS};
        if (!next)
            return {option.value};
        options.m_command = COMMAND_IMAGEINFO;
        options.*option.text = next;
        consume();
        return {};
    case A::Text:
        if (!next)
            return {option.value};
        options.*option.text = next;
        consume();
        return {};
    case A::SetFlag:
        options.*option.flag = 1;
        return {};
    case A::ClearFlag:
        options.*option.flag = 0;
        return {};
    case A::NoInteraction:
        options.*option.flag = 0;
        g_bNoInteraction = true;
        return {};
    case A::Ignored:
        return {};
    case A::Import:
    {
        options.m_bImport = 1;
        std::int32_t session = -1;
        if (next && ParseEngineNumber(next, session))
            consume();
        else
            session = -1;
        options.m_iSessionToImport = session;
        return {};
    }
    case A::ReadSpeed:
    case A::Speed:
    case A::SpeedInKBps:
    {
        if (!next)
            return {option.value};
        if ((option.action == A::Speed && options.m_bSpeedInKBpsGiven) ||
            (option.action == A::SpeedInKBps && options.m_bSpeedGiven))
            return {CLE_INVALID_SPEED};
        std::int32_t speed = 0;
        if (!ParseEngineNumber(next, speed))
            return {CLE_INVALID_SPEED};
        consume();
        if (option.action == A::ReadSpeed)
            options.m_iReadSpeed = speed;
        else if (option.action == A::Speed)
        {
            options.m_iSpeed = speed;
            options.m_bSpeedGiven = 1;
        }
        else
        {
            options.m_iSpeedInKBps = speed;
            options.m_bSpeedInKBpsGiven = 1;
        }
        return {};
    }
    case A::Iso:
        if (options.m_bIsoVolumeGiven || options.m_burnKind == BURN_IMAGE)
            return {CLE_MULTIPLE_BURN_TYPES};
        if (!next)
            return {option.value};
        options.m_pszVolumeName = next;
        options.m_bIsoVolumeGiven = 1;
        options.m_bIsoDataTrack = 1;
        if (options.m_burnKind == BURN_NONE)
            options.m_burnKind = BURN_ISO_AUDIO;
        consume();
        return {};
    case A::Audio:
        if (options.m_burnKind != BURN_NONE && !options.m_bIsoVolumeGiven)
            return {CLE_MULTIPLE_BURN_TYPES};
        options.m_bAudio = 1;
        options.m_burnKind = BURN_ISO_AUDIO;
        return {};
    case A::VideoCD:
        if (options.m_burnKind != BURN_NONE)
            return {CLE_MULTIPLE_BURN_TYPES};
        options.m_burnKind = static_cast<BurnKind>(option.value);
        return {};
    case A::Image:
        if (!next)
            return {option.value};
        if (options.m_burnKind != BURN_NONE)
            return {CLE_MULTIPLE_BURN_TYPES};
        options.m_pszImageFile = next;
        options.m_burnKind = BURN_IMAGE;
        consume();
        return {};
    case A::Freestyle:
        if (options.m_burnKind != BURN_NONE && options.m_burnKind != BURN_FREESTYLE)
            return {CLE_MULTIPLE_BURN_TYPES};
        if (!next)
            return {CLE_MISSING_IMAGE_FILENAME};
        if (options.m_iTrackCount >= MAX_TRACKS)
            return {CLE_TOO_MANY_TRACKS};
        {
            TrackEntry& track = options.m_tracks[options.m_iTrackCount++];
            track.m_pszFileName = next;
            track.m_iFreestyleMode = option.value;
        }
        options.m_burnKind = BURN_FREESTYLE;
        consume();
        return {};
    case A::Entire:
        if (options.m_iEraseMode == 0)
            return {CLE_MULTIPLE_COMMANDS};
        options.m_iEraseMode = 0;
        return {};
    case A::MediaType:
        if (!next)
            return {option.value};
        options.m_dwMediaType = ParseMediaTypeMask(next);
        consume();
        return {};
    case A::VideoResolution:
        if (!next)
            return {option.value};
        if (ascii_text::EqualNoCase(next, "pal"))
            options.m_iVideoResolution = 0;
        else if (ascii_text::EqualNoCase(next, "ntsc"))
            options.m_iVideoResolution = 1;
        else
            return {CLE_BAD_VIDEO_RESOLUTION};
        consume();
        return {};
    }
    return {CLE_INVALID_PARAMETER};
}

std::int32_t ArgumentParser::HandleTrackNumber(EngineOptions& options, const char* argument,
                                               int argc, const char* const argv[], int& index)
{
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (std::strlen(argument) != 4 || !isDigit(argument[2]) || !isDigit(argument[3]))
        return CLE_INVALID_PARAMETER;
    if (options.m_iTrackCount >= MAX_TRACKS)
        return CLE_TOO_MANY_TRACKS;
    const int number = (argument[2] - '0') * 10 + (argument[3] - '0');
    if (number == 0)
        return CLE_INVALID_PARAMETER;
    if (index + 1 >= argc)
        return CLE_MISSING_TRACK_FILENAME;
    TrackEntry& track = options.m_tracks[options.m_iTrackCount++];
    track.m_iTrackNumber = number;
    track.m_pszFileName = argv[++index];
    return CLE_EVERYTHING_FINE;
}

std::int32_t ArgumentParser::HandlePlainArgument(EngineOptions& options, const char* argument)
{
    if (options.m_bIsoDataTrack || options.m_burnKind == BURN_FREESTYLE)
    {
        options.m_fileSpecs.push_back(argument);
        return CLE_EVERYTHING_FINE;
    }
    if (options.m_iTrackCount >= MAX_TRACKS)
        return CLE_TOO_MANY_TRACKS;
    options.m_tracks[options.m_iTrackCount++].m_pszFileName = argument;
    return CLE_EVERYTHING_FINE;
}

ArgumentParser::Outcome ArgumentParser::HandleParameterFile(EngineOptions& options,
                                                            const char* path)
{
    if (options.m_bParameterFileRead)
        return {CLE_PARAMETER_FILE_RECURSION};
    if (options.m_command != COMMAND_NONE)
        return {CLE_MULTIPLE_COMMANDS};
    if (!ReadParameterFile(options, path))
        return {CLE_EVERYTHING_FINE, true};
    return {};
}

bool ArgumentParser::ReadParameterFile(EngineOptions& options, const char* path)
{
    if (!path)
        path = "";
    if (options.m_bParameterFileRead)
        return Report(CLE_PARAMETER_FILE_RECURSION);
    options.m_bParameterFileRead = 1;

    std::vector<const char*> arguments;
    if (!ReadTokens(options, path, arguments))
        return false;
    return ParseList(options, static_cast<int>(arguments.size()), arguments.data(), true);
}

bool ArgumentParser::ReadTokens(EngineOptions& options, const char* path,
                                std::vector<const char*>& arguments)
{
    // Non-blocking, so that naming a FIFO or a device cannot hang the run; only a
    // regular file is read.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat info
    {
    };
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        if (fd >= 0)
            close(fd);
        engine_console::Print("Could not open parameter file '%s'\n", path);
        return false;
    }
    const auto outOfMemory = [&]
    {
        close(fd);
        engine_console::Print("Out of memory while parsing parameter file '%s'\n", path);
        return false;
    };
    if (static_cast<std::uint64_t>(info.st_size) > kMaxParameterFileBytes)
        return outOfMemory();

    try
    {
        std::string bytes;
        bytes.reserve(static_cast<std::size_t>(info.st_size));
        char buffer[65536];
        for (;;)
        {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
            {
                close(fd);
                engine_console::Print("Could not open parameter file '%s'\n", path);
                return false;
            }
            if (got == 0)
                break;
            bytes.append(buffer, static_cast<std::size_t>(got));
            // The file may grow while it is read.
            if (bytes.size() > kMaxParameterFileBytes)
                return outOfMemory();
        }
        auto tokens =
            std::make_shared<const std::vector<std::string>>(TokenizeParameterFile(bytes));
        arguments.reserve(tokens->size());
        for (const std::string& token : *tokens)
            arguments.push_back(token.c_str());
        options.m_parameterFileTokens = std::move(tokens);
    }
    catch (const std::bad_alloc&)
    {
        return outOfMemory();
    }
    catch (const std::length_error&)
    {
        return outOfMemory();
    }
    close(fd);
    return true;
}
