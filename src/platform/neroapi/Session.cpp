/*
 * Starts and ends the libburn and libisofs session and holds its process-wide state: the active
 * flag, the caller's settings and the devices still open. Until NeroInit succeeds, SessionSettings
 * returns null, so neither AskUser nor IdleAbortRequested reaches the caller. NeroDone closes the
 * devices, collects the last messages and stops the two libraries in the reverse order of their
 * start.
 */
#include "platform/neroapi/internal/Session.h"

#include "platform/neroapi/internal/ErrorConversion.h"
#include "platform/neroapi/internal/ErrorLog.h"
#include "platform/neroapi/internal/Libburn.h"

#include <algorithm>
#include <libisofs/libisofs.h>
#include <vector>

namespace neroapi
{
namespace
{

struct SessionState
{
    bool active = false;
    // Borrowed, not copied: the caller's record must stay alive until NeroDone or until another
    // NeroInit replaces it.
    const NeroSettings* settings = nullptr;
    std::vector<NeroDevice*> openDevices;
};

SessionState& State()
{
    static SessionState state;
    return state;
}

} // namespace

bool SessionActive()
{
    return State().active;
}

const NeroSettings* SessionSettings()
{
    return State().active ? State().settings : nullptr;
}

std::int32_t AskUser(NeroQuestion question, void* data, std::int32_t unanswered)
{
    const NeroSettings* settings = SessionSettings();
    // Without a session or a dialog callback nobody can be asked, so the answer chosen by the
    // calling code comes back.
    if (!settings || !settings->userDialog.callback)
        return unanswered;
    return settings->userDialog.callback(settings->userDialog.userData, question, data);
}

bool IdleAbortRequested()
{
    const NeroSettings* settings = SessionSettings();
    if (!settings || !settings->idle.callback)
        return false;
    return settings->idle.callback(settings->idle.userData) != 0;
}

void RegisterOpenDevice(NeroDevice* device)
{
    State().openDevices.push_back(device);
}

void ForgetOpenDevice(NeroDevice* device)
{
    auto& devices = State().openDevices;
    // Forgetting a device that is not in the list changes nothing.
    devices.erase(std::remove(devices.begin(), devices.end(), device), devices.end());
}

const std::vector<NeroDevice*>& OpenDevices()
{
    return State().openDevices;
}

} // namespace neroapi

using namespace neroapi;

NEROAPI_EXPORT std::int32_t NeroInit(const NeroSettings* settings, const char* /*reserved*/)
{
    SessionState& state = State();
    if (state.active)
    {
        // A second NeroInit without NeroDone only takes the new callbacks.
        state.settings = settings;
        return NEROAPI_INIT_OK;
    }
    // libburn installs no signal handler unless burn_set_signal_handling is called, and
    // every mode of that call would change the process's handlers (even "system
    // default" resets the engine's SIGINT handler), so it is deliberately not called.
    if (burn::burn_initialize() != 1)
    {
        SetLastError("Could not start the recording library: libburn failed to initialise "
                     "(burn_initialize returned 0)");
        return 1;
    }
    // Messages from NOTE upwards are queued for later collection, while NEVER keeps both libraries
    // from printing them to stderr themselves.
    char queue[] = "NOTE";
    char print[] = "NEVER";
    char burnPrefix[] = "libburn: ";
    burn::burn_msgs_set_severities(queue, print, burnPrefix);

    const int isoResult = iso_init();
    if (isoResult < 0)
    {
        // libburn is already running here. It is stopped again because the session stays inactive,
        // and the next NeroInit will start it from the beginning.
        burn::burn_finish();
        SetLastError("Could not start the recording library: libisofs failed to initialise (" +
                     std::string(iso_error_to_msg(isoResult)) + ")");
        return 1;
    }
    char isoPrefix[] = "libisofs: ";
    iso_set_msgs_severities(queue, print, isoPrefix);
    char charset[] = "UTF-8";
    iso_set_local_charset(charset, 0);

    state.active = true;
    state.settings = settings;
    return NEROAPI_INIT_OK;
}

NEROAPI_EXPORT std::int32_t NeroDone()
{
    SessionState& state = State();
    if (!state.active)
        return 0;
    // Close what the caller left open, newest first; NeroCloseDevice forgets each one.
    while (!state.openDevices.empty())
    {
        AppendLog("A device was still open at the end of the session; it was closed.");
        // The list shrinks inside this call, so the loop looks at back() afresh each time instead
        // of holding an iterator.
        NeroCloseDevice(state.openDevices.back());
    }
    // The queues belong to the libraries, so they are emptied before either one is shut down.
    CollectBurnMessages();
    CollectIsoMessages();
    iso_finish();
    burn::burn_finish();
    state.active = false;
    state.settings = nullptr;
    return 0;
}
