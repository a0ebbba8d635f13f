/*
 * Turns a command-line error number into a fixed English sentence. The number is the position in a
 * constant table, so the order of the strings is the whole mapping: a sentence inserted in the
 * middle shifts the meaning of the numbers after it. A number outside the table gives null instead
 * of a text. Nothing is allocated, and the returned text lives as long as the program, so callers
 * must not free it.
 */
#include "burn/CommandLineErrors.h"

namespace
{

// Indexed by the COMMAND_LINE_ERRORS value.
constexpr const char* kMessages[COMMAND_LINE_ERROR_COUNT] = {
    "Everything fine.",
    "Multiple commands were specified from the following set: listdrives, cdinfo, read, write, "
    "erase, eject, load. Only one command is allowed at one time.",
    "Missing drive name parameter after --drivename.",
    "Missing artist parameter after --artist.",
    "Missing title parameter after --title.",
    "Missing speed parameter after --speed.",
    "Supplied speed parameter is invalid.",
    "Missing volume name parameter after --iso.",
    "Invalid -- parameter.",
    "Multiple burn types were specified from the following set: iso/audio, videocd, svideocd, "
    "image. Only one burn type is allowed at one time.",
    "Missing file name after --XX parameter.",
    "Maximum number of 99 tracks has been reached.",
    "Parameter file was already processed. It cannot be done recursively!",
    "Missing image filename parameter after --image.",
    "Missing error log filename parameter after --error_log.",
    "Missing import session parameter after --import.",
    "Supplied import session parameter is invalid.",
    "Iso/Audio and (S)VideoCD need at least one track!",
    "Burn type was not specified! Use a proper combination of --audio, --videocd, --svideocd "
    "and --iso.",
    "No command was specified!",
    "Missing temporary path parameter after --temp_path.",
    "Missing media type parameter after --media_type.",
    "Missing output image filename parameter after --output_image.",
    "Missing image info filename parameter after --imageinfo.",
    "Missing system identifier parameter after --system_identifier.",
    "Missing volume set parameter after --volume_set.",
    "Missing publisher parameter after --publisher.",
    "Missing data preparer parameter after --data_preparer.",
    "Missing application parameter after --application.",
    "Missing copyright parameter after --copyright.",
    "Missing abstract parameter after --abstract.",
    "Missing bibliographic parameter after --bibliographic.",
    "Missing resolution parameter after --video_resolution.",
    "Bad resolution parameter after --video_resolution. Only PAL and NTSC are allowed.",
    "Missing number after --disc, --of or --disc_blocks.",
    "Invalid disc of a set: --disc K and --of N go together, with 1 <= K <= N, and "
    "--disc_blocks (a positive number) only with them.",
};

} // namespace

// Number 0 also has a sentence, so a non-null result does not by itself mean that something
// failed. For example, 11 gives the message about 99 tracks, and -1 gives null.
const char* GetCommandLineErrorMessage(std::int32_t error)
{
    // The parameter is signed, so both ends need the test: -1 would otherwise read before the
    // table. The count itself is out of range too, the last index being one less.
    if (error < 0 || error >= COMMAND_LINE_ERROR_COUNT)
        return nullptr;
    // The compiler rejects more strings than COMMAND_LINE_ERROR_COUNT but accepts fewer, and the
    // entries left over would be null. A new error value therefore needs its string at the same
    // position.
    return kMessages[error];
}
