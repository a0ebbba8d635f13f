/*
 * Turns an exit code into a fixed English sentence by walking a constant table from the top. A
 * code without a row gets the first row's text, so callers always receive a printable string and
 * need no null check.
 */
#include "burn/Exitcode.h"

#include <iterator>

namespace
{

// One code with its sentence. The messages are string literals, so they last for the whole
// program.
struct ExitcodeMessage
{
    std::int32_t code;
    const char* message;
};

// Searched from the top; the first row is also the answer for a value not listed.
constexpr ExitcodeMessage kMessages[] = {
    {EXITCODE_UNKNOWN, "Unknown error."},
    {EXITCODE_OK, "Ok."},
    {EXITCODE_BAD_USAGE, "Bad usage!"},
    {EXITCODE_INTERNAL_ERROR, "Internal error!"},
    {EXITCODE_NEROAPI_DLL_NOT_FOUND, "NEROAPI.DLL was not found!"},
    {EXITCODE_NO_CD_INSERTED, "No CD was inserted!"},
    {EXITCODE_CDRW_NOT_SUPPORTED, "CDRW is not supported!"},
    {EXITCODE_ERROR_ERASING_CDRW, "There was an error erasing CDRW!"},
    {EXITCODE_ERROR_OBTAINING_AVAILABLE_DRIVES,
     "There was an error obtaining a list of available drives!"},
    {EXITCODE_MISSING_DRIVENAME, "Drive name is missing!"},
    {EXITCODE_ERROR_OPENING_DRIVE, "There was an error while trying to access the drive!"},
    {EXITCODE_DRIVE_NOT_FOUND, "Drive was not found!"},
    {EXITCODE_UNKNOWN_CD_FORMAT, "Unknown CD format!"},
    {EXITCODE_INVALID_DRIVE, "Invalid drive!"},
    {EXITCODE_BURN_FAILED, "Burn process failed!"},
    {EXITCODE_FUNCTION_NOT_ALLOWED, "Function was not allowed!"},
    {EXITCODE_DRIVE_NOT_ALLOWED, "Drive was not allowed!"},
    {EXITCODE_ERROR_GETTING_CD_INFO, "There was an error obtaining CD info!"},
    {EXITCODE_TRACK_NOT_FOUND, "Track was not found!"},
    {EXITCODE_UNKNOWN_FILE_TYPE, "File type is unknown!"},
    {EXITCODE_DAE_FAILED, "Digital audio extraction failed!"},
    {EXITCODE_ERROR_OPENNING_FILE, "There was an error openning the file!"},
    {EXITCODE_OUT_OF_MEMORY, "Out of memory!"},
    {EXITCODE_ERROR_DETERMINING_LENGTH_OF_FILE, "Error determining the length of input file!"},
    {EXITCODE_EJECT_FAILED, "Eject/Load failed!"},
    {EXITCODE_BAD_IMPORT_SESSION_NUMBER, "Invalid session number to import!"},
    {EXITCODE_FAILED_TO_CREATE_ISO_TRACK, "Failed to create ISO track!"},
    {EXITCODE_FILE_NOT_FOUND, "Specified file was not found!"},
    {EXITCODE_USER_ABORTED, "User aborted!"},
    {EXITCODE_BAD_MESSAGE_FILE, "Bad message file!"},
    {EXITCODE_ERROR_DOING_ESTIMATION, "Error doing track size estimation!"},
    {EXITCODE_ERROR_GETTING_VMS_INFO, "There was an error obtaining virtual multisession info!"},
};

} // namespace

// The caller must not free or change the returned text, but may keep the pointer for as long as it
// likes. The table is constant, so calls from several threads need no lock.
const char* GetExitcodeMessage(std::int32_t code)
{
    // Rows are matched by value, so apart from the first they may stand in any order. If a code
    // were listed twice, the upper row would win.
    for (const ExitcodeMessage& row : kMessages)
        if (row.code == code)
            return row.message;
    // This depends on EXITCODE_UNKNOWN staying first: with EXITCODE_OK on top, an unlisted code
    // would be reported as "Ok.".
    return std::begin(kMessages)->message;
}
