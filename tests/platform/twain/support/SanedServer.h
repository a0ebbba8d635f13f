// A SANE network server of the test's own: saned on a loopback address, serving SANE's
// test backend from a private configuration folder, and the test program's SANE (the
// folder of SaneTestBackend) switched to the net backend that asks it. Its processes
// (the listener and one session per client connection) can be killed, frozen and
// resumed by their process ids.
//
// SANE's net backend of this Debian release takes no port in net.conf (it always dials
// the sane-port service, 6566), so each server listens on port 6566 of a loopback
// address of its own (127.x.y.z), one that no other server uses at the time.
//
// Where saned cannot start, Ok() is false and SkipReason() says why. Make it before the
// manager is opened; main thread.
#pragma once

#include "SaneTestBackend.h"
#include "TempFolder.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport
{

// Keeps SANE's net backend loaded for the rest of the test program, so that what it
// leaks (it leaks across sane_init and sane_exit) carries its name for the leak
// checker. Every test that makes the module talk to a network scanner calls it, with or
// without a server running.
void KeepSaneNetBackendLoaded();

class SanedServer
{
public:
    explicit SanedServer(const SaneSettings& settings = {});
    ~SanedServer();
    SanedServer(const SanedServer&) = delete;
    SanedServer& operator=(const SanedServer&) = delete;

    bool Ok() const { return m_listener > 0; }
    const std::string& SkipReason() const { return m_skipReason; }
    const std::string& Address() const { return m_address; }
    // The SANE device name of the served test device, as the client lists it.
    std::string DeviceName() const { return "net:" + m_address + ":test:0"; }

    pid_t Listener() const { return m_listener; }
    // The session processes serving a client now.
    std::vector<pid_t> Sessions() const;
    // SIGKILL to every session (the listener goes on accepting).
    void KillSessions();
    // SIGSTOP / SIGCONT to the listener and every session.
    void Freeze();
    void Resume();
    // Ends the whole server.
    void Stop();

private:
    TempFolder m_folder{"saned"};
    SaneTestBackend m_client;
    std::string m_address;
    pid_t m_listener = -1;
    std::string m_skipReason;
};

} // namespace testsupport
