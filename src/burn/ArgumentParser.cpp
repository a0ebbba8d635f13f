/*
 * Turns an argument vector into one EngineOptions record in a single pass from left to right, then
 * checks the combination as a whole. An argument is tried as a table option, then as an "@"
 * parameter file, then as a "--NN" track and last as a plain file name, and what earlier arguments
 * set decides how later ones are taken. A parameter file's tokens run through the same list
 * parser, final checks included, before the outer list goes on. Handlers write to the record as
 * they go and hand an error code back to ParseList for printing, so a failed parse leaves the
 * record partly filled.
 */
#include "burn/ArgumentParser.h"

#include "burn/AsciiText.h"
#include "burn/EngineConsole.h"
#include "burn/EngineFlags.h"
#include "burn/MediaTypes.h"
#include "burn/ParameterFileTokenizer.h"
#include "burn/UsageText.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace
{

using A = OptionAction;

} // namespace

// Leaves `number` untouched on failure, so a caller's preset value survives. " 42" and "+42" give
// 42; "42x", "4 2" and a string of nothing but spaces are refused, since a digit must follow the
// white space and sign and the terminator must follow the digits.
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
        // Stopping here keeps a long run of digits from overflowing the 64-bit sum. The limit is
        // 2147483648, one above INT32_MAX, because "-2147483648" is a valid number; the same
        // digits without the minus sign pass here and are refused by the range check after the
        // sign is applied.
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
    // Cutting the vector at its first null lets the handlers read any element below argc without
    // testing it again.
    for (int i = 0; i < argc; ++i)
        if (!argv[i])
        {
            argc = i;
            break;
        }
    return ParseList(options, argc, argv, false);
}

// Returns false so that a failing caller can print and leave in one statement. A code that has no
// message prints an empty line before the usage text.
bool ArgumentParser::Report(std::int32_t error)
{
    const char* message = GetCommandLineErrorMessage(error);
    engine_console::Print("%s\n", message ? message : "");
    PrintUsage();
    return false;
}

// Serves the outer vector and a parameter file's tokens alike. Because the closing checks run for
// both, a parameter file must already give a valid job together with the options before its "@";
// arguments after it cannot supply a missing command.
bool ArgumentParser::ParseList(EngineOptions& options, int argc, const char* const argv[],
                               bool inParameterFile)
{
    // An empty parameter file does not stop here: it goes on to the closing checks, which name
    // what is missing.
    if (argc == 0 && !inParameterFile)
    {
        PrintUsage();
        return false;
    }
    for (int i = 0; i < argc; ++i)
    {
        // The handler gets `i` by reference and moves it onto a value it has taken, so the loop's
        // own increment then steps past that value.
        const Outcome outcome = HandleArgument(options, argc, argv, i);
        if (outcome.silentFailure)
            return false;
        if (outcome.error != CLE_EVERYTHING_FINE)
            return Report(outcome.error);
    }

    // These checks wait for the end of the list because options may come in any order. The first
    // that fails decides the message: an audio job with neither files nor a command is reported as
    // having no tracks.
    if (options.m_command == COMMAND_WRITE && options.m_burnKind == BURN_NONE)
        return Report(CLE_NO_BURN_TYPE);
    // Image and freestyle jobs are not tested here, since their options cannot be accepted without
    // a file name.
    if ((options.m_burnKind == BURN_ISO_AUDIO || options.m_burnKind == BURN_VIDEOCD ||
         options.m_burnKind == BURN_SVIDEOCD) &&
        options.m_iTrackCount == 0 && options.m_fileSpecs.empty())
        return Report(CLE_NO_TRACKS);
    if (options.m_command == COMMAND_NONE)
        return Report(CLE_NO_COMMAND);
    // A disc of a set names both its number and the set's size, and the size of the
    // set's discs means nothing without them.
    if ((options.m_iDiscNumber == 0) != (options.m_iDiscCount == 0) ||
        options.m_iDiscNumber > options.m_iDiscCount ||
        (options.m_iDiscBlocks != 0 && options.m_iDiscCount == 0))
        return Report(CLE_INVALID_DISC_NUMBER);
    return true;
}

// The option table is searched first, so a table name beginning with "--" or "@" is never taken
// for a track number or a parameter file. Anything else beginning with "--" must be a track
// number, so a file name that starts that way cannot stand as a plain argument.
ArgumentParser::Outcome ArgumentParser::HandleArgument(EngineOptions& options, int argc,
                                                       const char* const argv[], int& index)
{
    const char* argument = argv[index];
    for (const EngineOptionRow& option : EngineOptionTable())
        if (ascii_text::EqualNoCase(argument, option.name))
            return HandleOption(options, option, argc, argv, index);

    if (argument[0] == '@')
        return HandleParameterFile(options, argument + 1);
    if (argument[0] == '-' && argument[1] == '-')
        return {HandleTrackNumber(options, argument, argc, argv, index), false};
    return {HandlePlainArgument(options, argument), false};
}

// Applies one table row. The row's action picks the case, and its `value` means something
// different by case: the command or burn kind to set, the error for a missing argument, a
// freestyle mode or a field index. Where a value is required, `next` is tested for null before it
// is used, and `index` moves only once the value has been accepted.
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
    // This option is a command and a text option in one, so it obeys the rule of one command per
    // record and also needs a file name.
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
    // Besides the record's flag this sets a process-wide one, which outlives the record and stays
    // set even if the parse fails later.
    case A::NoInteraction:
        options.*option.flag = 0;
        g_bNoInteraction = true;
        return {};
    case A::Ignored:
        return {};
    // The session number is optional. An argument that is not a number is left in place to be
    // handled in its own right, and the session becomes -1. With "2" next, session 2 is stored and
    // the "2" is consumed, so a file named "2" cannot directly follow this option.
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
        // The two write speed units exclude each other in either order, while repeating the same
        // one simply replaces the value. The read speed is independent of both.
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
    // A volume name can be given once and can join a burn kind chosen earlier, other than an
    // image; that kind is then kept. With no kind yet it selects BURN_ISO_AUDIO. From here on
    // plain arguments are file specs instead of tracks.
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
    // Audio may follow a volume name, which makes a disc with both data and audio. Without a
    // volume name, a burn kind already set, even by this same option, is refused.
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
    // May be repeated: each use adds one track entry with its own mode, and plain arguments after
    // it become file specs.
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
    // An erase mode of 0 doubles as the mark that this option was already given, so a second use
    // is refused.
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
    // The row's `value` is the index into `fields`: 0 for the disc's number, 1 for the count, 2
    // for the blocks. Only the lower bound of 1 is tested here; how the three fit together is left
    // to ParseList, so they may come in any order. Disc 3 of 2 passes here and fails there.
    case A::DiscNumber:
    {
        if (!next)
            return {CLE_MISSING_DISC_NUMBER};
        std::int32_t number = 0;
        if (!ParseEngineNumber(next, number) || number < 1)
            return {CLE_INVALID_DISC_NUMBER};
        consume();
        std::int32_t EngineOptions::*const fields[] = {&EngineOptions::m_iDiscNumber,
                                                       &EngineOptions::m_iDiscCount,
                                                       &EngineOptions::m_iDiscBlocks};
        options.*fields[option.value] = number;
        return {};
    }
    }
    // Reached only for an action that has no case above.
    return {CLE_INVALID_PARAMETER};
}

// Accepts exactly "--" and two digits, followed by a file name: "--07" and then "song.wav" stores
// track number 7 with that name. "--7" and "--00" are refused. Entries are kept in order of
// arrival, not sorted by number.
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
    // No entry is claimed until all the checks have passed, so an error does not leave an empty
    // track counted.
    TrackEntry& track = options.m_tracks[options.m_iTrackCount++];
    track.m_iTrackNumber = number;
    track.m_pszFileName = argv[++index];
    return CLE_EVERYTHING_FINE;
}

// The meaning depends on position. With "a.wav", then a volume name option, then "docs", the first
// is stored as a track and "docs" as a file spec. Tracks are limited to MAX_TRACKS; file specs
// have no limit here.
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

// "@" must come before any command, and only one parameter file is allowed per record.
ArgumentParser::Outcome ArgumentParser::HandleParameterFile(EngineOptions& options,
                                                            const char* path)
{
    if (options.m_bParameterFileRead)
        return {CLE_PARAMETER_FILE_RECURSION};
    if (options.m_command != COMMAND_NONE)
        return {CLE_MULTIPLE_COMMANDS};
    // The reader has already printed its error, so the failure is passed up as silent; otherwise
    // the usage text would appear twice.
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
    // Set before the tokens are parsed, so that an "@" inside the file is caught as recursion
    // instead of being opened in turn.
    options.m_bParameterFileRead = 1;

    std::vector<const char*> arguments;
    if (!ReadTokens(options, path, arguments))
        return false;
    return ParseList(options, static_cast<int>(arguments.size()), arguments.data(), true);
}

bool ArgumentParser::ReadTokens(EngineOptions& options, const char* path,
                                std::vector<const char*>& arguments)
{
    std::shared_ptr<const std::vector<std::string>> tokens;
    switch (ReadParameterFileTokens(path, tokens))
    {
    case ParameterFileRead::Read:
        break;
    case ParameterFileRead::CannotOpen:
        engine_console::Print("Could not open parameter file '%s'\n", path);
        return false;
    case ParameterFileRead::OutOfMemory:
        engine_console::Print("Out of memory while parsing parameter file '%s'\n", path);
        return false;
    }
    try
    {
        // Reserving the full size up front keeps memory failure inside this try block; the
        // push_back calls below then never allocate.
        arguments.reserve(tokens->size());
    }
    catch (const std::bad_alloc&)
    {
        engine_console::Print("Out of memory while parsing parameter file '%s'\n", path);
        return false;
    }
    for (const std::string& token : *tokens)
        arguments.push_back(token.c_str());
    // The pointers just collected point into these strings, so the record takes a share in them.
    // Moving the shared pointer does not move the strings, and the pointers stay valid after
    // `arguments` itself is gone.
    options.m_parameterFileTokens = std::move(tokens);
    return true;
}
