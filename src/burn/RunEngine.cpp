#include "burn/RunEngine.h"

#include "burn/ArgumentParser.h"
#include "burn/DiscFolderProvider.h"
#include "burn/DriveCommands.h"
#include "burn/EngineConsole.h"
#include "burn/EngineFlags.h"
#include "burn/EngineLibraryLock.h"
#include "burn/EngineLog.h"
#include "burn/EngineRun.h"
#include "burn/InformationCommands.h"
#include "burn/NeroApiConnection.h"
#include "burn/WriteDisc.h"
#include "platform/console/InterruptHandler.h"

#include <atomic>
#include <csignal>
#include <new>

namespace
{

thread_local std::string t_lastResultText;
thread_local std::vector<std::string> t_lastRunNotes;

// From the library's initialisation to the command's result (steps after the
// connection); the frame reports and releases whatever this leaves in the run.
EngineResult RunCommand(EngineRun& run)
{
    EngineOptions& options = run.m_options;
    const EngineCommand command = options.GetCommand();
    // Answered before NeroInit: this command needs the library loaded but not initialised.
    if (command == COMMAND_VERSION)
        return ShowVersion();

    // Set before NeroInit receives the record. It points at a local of RunEngine, so Release has
    // to clear it again.
    g_neroSettings.userDialog.userData = &run;
    const auto init = NERO_FUNCTION(NeroInit);
    if (!init || init(&g_neroSettings, nullptr) != NEROAPI_INIT_OK)
        return EngineResult(EXITCODE_INTERNAL_ERROR);

    if (command == COMMAND_IMAGEINFO)
        return ShowImageInformation(run);

    const auto getDrives = NERO_FUNCTION(NeroGetAvailableDrivesEx);
    // Stored in the run at once, so that Release frees the list whichever way the command ends.
    run.m_pDriveList = getDrives ? getDrives(options.GetMediaType(), nullptr) : nullptr;
    if (!run.m_pDriveList)
        return EngineResult(EXITCODE_ERROR_OBTAINING_AVAILABLE_DRIVES);

    // These three work from the drive list alone and return before a drive is opened.
    switch (command)
    {
    case COMMAND_LISTDRIVES:
        return ListDrives(run);
    case COMMAND_INTERNAL:
        return ConfigureAudioTarget(run);
    case COMMAND_LISTFORMATS:
        return ListAudioFormats(run);
    default:
        break;
    }

    // The commands below need an open drive; if opening fails, its own result is passed on
    // unchanged.
    EngineResult opened = OpenSelectedDrive(run);
    if (opened.GetCode() != EXITCODE_OK)
        return opened;

    switch (command)
    {
    case COMMAND_READ:
        return ReadAudioTracks(run);
    case COMMAND_WRITE:
        return WriteDisc(run, options);
    case COMMAND_CDINFO:
        return ShowDiscInformation(run);
    case COMMAND_ERASE:
        return EraseDisc(run);
    case COMMAND_EJECT:
        return EjectOrLoad(run, true);
    case COMMAND_LOAD:
        return EjectOrLoad(run, false);
    case COMMAND_DRIVEINFO:
        return ShowDriveInformation(run);
    case COMMAND_GET_SPEEDS:
        return ShowSpeeds(run);
    case COMMAND_ESTIMATE:
        return EstimateTrackSize(run, options);
    default:
        // Reached by a command that none of the branches above handles.
        return EngineResult(EXITCODE_INTERNAL_ERROR);
    }
}

void ReportEnd(EngineRun& run, const EngineResult& result)
{
    if (run.m_bInteractionNeeded)
    {
        engine_console::Print(
            "\nERROR: The operation cannot be performed without user interaction!\n");
        run.m_bInteractionNeeded = false;
    }
    WriteNeroErrorLog(run.m_options);
    LogMessage("%s\n", GetExitcodeMessage(result.GetCode()));
}

// Lets go of things in reverse order of need: the device, the library's memory, the error list,
// NeroDone, and the module last. Every function used here is looked up in the loaded module, so
// nothing may move below ReleaseNeroApi. Without a loaded library only the callback data and the
// result log are dealt with.
void Release(EngineRun& run)
{
    if (run.m_bLibraryLoaded)
    {
        if (run.m_hDevice)
        {
            if (const auto closeDevice = NERO_FUNCTION(NeroCloseDevice))
                closeDevice(run.m_hDevice);
            run.m_hDevice = nullptr;
        }
        const auto freeMem = NERO_FUNCTION(NeroFreeMem);
        if (freeMem && run.m_pDriveList)
            freeMem(run.m_pDriveList);
        if (freeMem && run.m_pCDInfo)
            freeMem(run.m_pCDInfo);
        run.m_pDriveList = nullptr;
        run.m_pCDInfo = nullptr;
        if (run.m_pCDStamp)
            if (const auto freeStamp = NERO_FUNCTION(NeroFreeCDStamp))
                freeStamp(run.m_pCDStamp);
        run.m_pCDStamp = nullptr;
        if (const auto clearErrors = NERO_FUNCTION(NeroClearErrors))
            clearErrors();
        if (const auto done = NERO_FUNCTION(NeroDone))
            done();
        ReleaseNeroApi();
        run.m_bLibraryLoaded = false;
    }
    // The callback data must not outlive the run.
    if (g_neroSettings.userDialog.userData == &run)
        g_neroSettings.userDialog.userData = nullptr;
    CloseResultLog(run);
}

// Runs in progress, read by the signal handler (a lock-free atomic is all it may read).
std::atomic<int> g_nRunsInProgress{0};
// Fails the build where the atomic would need a lock, which a signal handler could wait on forever
// if it interrupted the holder.
static_assert(std::atomic<int>::is_always_lock_free);

class RunInProgress
{
public:
    RunInProgress() { g_nRunsInProgress.fetch_add(1, std::memory_order_release); }
    ~RunInProgress() { g_nRunsInProgress.fetch_sub(1, std::memory_order_release); }
    RunInProgress(const RunInProgress&) = delete;
    RunInProgress& operator=(const RunInProgress&) = delete;
};

// The signal that asked the process to end while a run was in progress; 0 for none.
std::atomic<int> g_nEndSignal{0};

} // namespace

bool OnConsoleControl(std::uint32_t event)
{
    // Outside a run there is nothing to give up: the event ends the program (the wizard
    // started from a terminal too) as it would without the engine.
    if (g_nRunsInProgress.load(std::memory_order_acquire) == 0)
        return false;
    g_bAbort = true;
    if (event == platform::console::CONSOLE_CTRL_C_EVENT)
        return true;
    g_nEndSignal.store(event == platform::console::CONSOLE_CLOSE_EVENT ? SIGHUP : SIGTERM,
                       std::memory_order_release);
    return true;
}

bool EndWasRequested()
{
    return g_nEndSignal.load(std::memory_order_acquire) != 0;
}

void EndProcessIfRequested()
{
    // The exchange takes the signal out, so that of several calls only one raises it.
    const int signalNumber = g_nEndSignal.exchange(0, std::memory_order_acq_rel);
    if (signalNumber != 0)
        raise(signalNumber);
}

std::string LastRunResultText()
{
    return t_lastResultText;
}

std::vector<std::string> LastRunNotes()
{
    return t_lastRunNotes;
}

int RunEngine(int argc, const char* const argv[])
{
    // An interrupt that ended an earlier run is not this run's: each run starts with no
    // abort request. Cleared before the run counts as in progress, so that an interrupt
    // from here on is this run's.
    g_bAbort = false;
    const RunInProgress inProgress;
    const EngineRunScope scope;
    InstallDiscFolderProvider();
    EngineRun run;
    platform::console::InstallInterruptHandler(OnConsoleControl);

    EngineResult result;
    bool reportEnd = false;
    try
    {
        if (!ParseArguments(run.m_options, argc, argv))
            result = EXITCODE_BAD_USAGE;
        else
        {
            OpenResultLog(run);
            if (!ConnectNeroApi())
                result = EXITCODE_NEROAPI_DLL_NOT_FOUND;
            else
            {
                run.m_bLibraryLoaded = true;
                reportEnd = true;
                result = RunCommand(run);
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        result = EXITCODE_OUT_OF_MEMORY;
    }
    catch (...)
    {
        result = EXITCODE_INTERNAL_ERROR;
    }

    try
    {
        if (reportEnd)
            ReportEnd(run, result);
        const char* text = result.GetErrorText();
        t_lastResultText = GetExitcodeMessage(result.GetCode());
        t_lastRunNotes = run.m_notes;
        if (result.GetCode() != EXITCODE_OK && text && *text)
        {
            engine_console::Print("NeroAPI reports: %s.\n", text);
            t_lastResultText += std::string(" NeroAPI reports: ") + text + ".";
        }
        engine_console::Flush();
    }
    catch (...)
    {
        // Reporting is best effort; the release below must run.
    }
    Release(run);
    return result.GetCode();
}
