/*
 * Translates between the engine's options and results and the numbers of the burn interface:
 * options become one word of flag bits before a burn, and the burn's result becomes an exit code
 * after it. Both directions are driven by tables and keep no state.
 */
#include "burn/BurnFlags.h"

#include "burn/EngineOptions.h"
#include "burn/Exitcode.h"
#include "platform/neroapi/NeroApi.h"

#include <iterator>

std::uint32_t ComputeBurnFlags(const EngineOptions& options)
{
    struct Switch
    {
        bool on;
        std::uint32_t bit;
    };
    // Some rows are negated because the option and the bit have opposite senses. GetReal feeds two
    // rows, so exactly one of simulate and write is set. A speed of 0 KB/s still counts as given;
    // only a negative one leaves its bit clear.
    const Switch switches[] = {
        {options.GetSpeedTest(), NBF_SPEED_TEST},
        {!options.GetReal(), NBF_SIMULATE},
        {options.GetReal(), NBF_WRITE},
        {!options.GetTAO(), NBF_DAO},
        {options.GetCloseSession(), NBF_CLOSE_SESSION},
        {options.GetCDText(), NBF_CD_TEXT},
        {options.GetUnderrunProtection(), NBF_BUF_UNDERRUN_PROT},
        {!options.GetEnableAbort(), NBF_DISABLE_ABORT},
        {options.GetDetectNonEmptyCDRW(), NBF_DETECT_NON_EMPTY_CDRW},
        {options.GetDisableEject(), NBF_DISABLE_EJECT},
        {options.GetVerify(), NBF_VERIFY},
        {options.GetSpeedInKBps() >= 0, NBF_SPEED_IN_KBS},
        {options.GetDVDHighCompatibility(), NBF_DVDP_BURN_30MM_AT_LEAST},
        {options.GetJapaneseCDText(), NBF_CD_TEXT_IS_JAPANESE},
        {options.GetBookTypeDVDROM(), NBF_BOOKTYPE_DVDROM},
        {options.GetNoBookTypeChange(), NBF_NO_BOOKTYPE_CHANGE},
        {options.GetErrorCorrection(), NBF_ERROR_CORRECTION},
    };
    std::uint32_t flags = 0;
    for (const Switch& item : switches)
    {
        if (item.on)
            flags |= item.bit;
    }
    return flags;
}

// The result is used directly as an index, so the rows must stay in the numeric order of the
// NEROAPI_BURN_* values.
EXITCODE MapBurnResult(std::int32_t burnResult)
{
    static constexpr EXITCODE kExitcodes[] = {
        EXITCODE_OK,                   // NEROAPI_BURN_OK
        EXITCODE_UNKNOWN_CD_FORMAT,    // NEROAPI_BURN_UNKNOWN_CD_FORMAT
        EXITCODE_INVALID_DRIVE,        // NEROAPI_BURN_INVALID_DRIVE
        EXITCODE_BURN_FAILED,          // NEROAPI_BURN_FAILED
        EXITCODE_FUNCTION_NOT_ALLOWED, // NEROAPI_BURN_FUNCTION_NOT_ALLOWED
        EXITCODE_DRIVE_NOT_ALLOWED,    // NEROAPI_BURN_DRIVE_NOT_ALLOWED
        EXITCODE_USER_ABORTED,         // NEROAPI_BURN_USER_ABORT
        EXITCODE_BAD_MESSAGE_FILE,     // NEROAPI_BURN_BAD_MESSAGE_FILE
    };
    // Rejects values outside the table before indexing: with eight rows, both -1 and 8 become
    // EXITCODE_INTERNAL_ERROR.
    if (burnResult < 0 || burnResult >= static_cast<std::int32_t>(std::size(kExitcodes)))
        return EXITCODE_INTERNAL_ERROR;
    return kExitcodes[burnResult];
}
