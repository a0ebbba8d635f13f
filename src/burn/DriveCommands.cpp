/*
 * Finds a drive in the run's list and carries out the commands that need no burn.
 * OpenSelectedDrive must succeed before EjectOrLoad or EraseDisc, because it stores the device
 * handle they pass on; ListDrives needs only the list. Library functions are looked up at each
 * use, and a missing one is treated as a failed call.
 */
#include "burn/DriveCommands.h"

#include "burn/AsciiText.h"
#include "burn/EngineConsole.h"
#include "burn/EngineRun.h"
#include "burn/NeroApiConnection.h"
#include "state/WizardState.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace
{

std::string_view WithoutTrailingSpaces(std::string_view name)
{
    while (!name.empty() && name.back() == ' ')
        name.remove_suffix(1);
    return name;
}

// The record's name is a fixed field; do not trust it to hold its NUL.
std::string_view DeviceName(const NeroDriveRecord& drive)
{
    return {drive.deviceName, strnlen(drive.deviceName, sizeof drive.deviceName)};
}

} // namespace

int FindDrive(const EngineRun& run, const char* name)
{
    if (!run.m_pDriveList || !name)
        return -1;
    const std::string_view requested = name;
    const std::string_view trimmed = WithoutTrailingSpaces(requested);
    // Name and letter are both tested on one drive before the next, so list order decides: "D"
    // picks a first drive with letter D even if a later drive is named "D".
    for (std::uint32_t i = 0; i < run.m_pDriveList->count; ++i)
    {
        const NeroDriveRecord& drive = run.m_pDriveList->drives[i];
        if (ascii_text::EqualNoCase(trimmed, WithoutTrailingSpaces(DeviceName(drive))))
            return static_cast<int>(i);
        // The untrimmed text is measured, so "D " with a trailing space can match a name but not a
        // letter.
        if (requested.size() == 1 && drive.driveLetter != 0 &&
            ascii_text::ToUpper(requested[0]) == ascii_text::ToUpper(drive.driveLetter))
            return static_cast<int>(i);
    }
    return -1;
}

EngineResult OpenSelectedDrive(EngineRun& run)
{
    const char* name = run.m_options.GetDriveName();
    if (!name)
        return EngineResult(EXITCODE_MISSING_DRIVENAME);
    // An index of 0 or more also proves that the drive list exists, which the access to it below
    // relies on.
    const int index = FindDrive(run, name);
    if (index < 0)
    {
        engine_console::Print("Drive '%s' not found, available are:\n", name);
        // Its own result is dropped; the run must end with the code for the drive that was not
        // found. The page's list is rewritten here as well.
        ListDrives(run);
        return EngineResult(EXITCODE_DRIVE_NOT_FOUND);
    }
    const auto openDevice = NERO_FUNCTION(NeroOpenDevice);
    run.m_hDevice = openDevice ? openDevice(&run.m_pDriveList->drives[index]) : nullptr;
    if (!run.m_hDevice)
        return EngineResult(EXITCODE_ERROR_OPENING_DRIVE);
    return EngineResult(EXITCODE_OK);
}

EngineResult ListDrives(EngineRun& run)
{
    std::string& list = g_wizardState.m_strDriveList;
    list.clear();
    // Without a list the loop is skipped, leaving an empty text and still a successful result.
    const std::uint32_t count = run.m_pDriveList ? run.m_pDriveList->count : 0;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const NeroDriveRecord& drive = run.m_pDriveList->drives[i];
        const std::string name(DeviceName(drive));
        // Around the name come a letter, a space, a line break and the NUL, four bytes of the
        // eight added. The width of 31 only pads; a longer name is not cut.
        char line[sizeof drive.deviceName + 8];
        std::snprintf(line, sizeof line, "%c %-31s\n", drive.driveLetter ? drive.driveLetter : '?',
                      name.c_str());
        list += line;
    }
    // The list is the command's result for the burn page; a person at the console
    // sees it too.
    engine_console::Write(list);
    engine_console::Print("\n");
    return EngineResult(EXITCODE_OK);
}

EngineResult EjectOrLoad(EngineRun& run, bool eject)
{
    const auto ejectLoad = NERO_FUNCTION(NeroEjectLoadCD);
    const std::int32_t answer = ejectLoad ? ejectLoad(run.m_hDevice, eject ? 1 : 0) : -1;
    return EngineResult(answer != 0 ? EXITCODE_EJECT_FAILED : EXITCODE_OK);
}

EngineResult EraseDisc(EngineRun& run)
{
    const std::int32_t mode = run.m_options.GetEraseMode();
    const auto erasingTime = NERO_FUNCTION(NeroGetCDRWErasingTime);
    // This call doubles as the check of drive and disc: two of its answers are codes rather than
    // seconds and must be sorted out before the time is printed.
    const std::int32_t seconds = erasingTime ? erasingTime(run.m_hDevice, mode) : -1;
    if (seconds == NEROAPI_ERASE_NOT_SUPPORTED)
        return EngineResult(EXITCODE_CDRW_NOT_SUPPORTED);
    if (seconds == NEROAPI_ERASE_NO_DISC)
        return EngineResult(EXITCODE_NO_CD_INSERTED);
    engine_console::Print("Erasing disc. This will take %d seconds.\n", seconds);
    // The erase below blocks until it is finished, so the notice has to be on the screen before it
    // starts.
    engine_console::Flush();

    std::uint32_t flags = 0;
    if (run.m_options.GetDisableEjectAfterErase())
        flags |= NEROAPI_ERASE_NO_EJECT;
    if (run.m_options.GetForceEjectAfterErase())
        flags |= NEROAPI_ERASE_FORCE_EJECT;

    // Starts as a failure, so a library with neither erase function gives the erase error.
    std::int32_t answer = -1;
    // NeroEraseDisc is preferred because it takes the eject flags; the fallback has no parameter
    // for them, so they have no effect there.
    if (const auto eraseDisc = NERO_FUNCTION(NeroEraseDisc))
        answer = eraseDisc(run.m_hDevice, mode, flags, nullptr);
    else if (const auto eraseCDRW = NERO_FUNCTION(NeroEraseCDRW))
        answer = eraseCDRW(run.m_hDevice, mode);
    return EngineResult(answer != 0 ? EXITCODE_ERROR_ERASING_CDRW : EXITCODE_OK);
}
