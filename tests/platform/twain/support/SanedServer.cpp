/*
 * Starts a saned process on a loopback address of its own, waits until it accepts connections, and
 * only then points this program's SANE at it. The constructor leaves at the first step that fails,
 * with a skip reason set and m_listener still -1, which Sessions, Freeze, Resume and Stop take as
 * nothing to do. Sessions are not recorded anywhere: each call looks them up in /proc as children
 * of the listener, so they can be found only while the listener is still their parent.
 */
#include "SanedServer.h"

#include "FileText.h"

#include <dlfcn.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace testsupport
{

namespace
{

constexpr int kSanePort = 6566;

sockaddr_in LoopbackAddress(const std::string& address)
{
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(kSanePort);
    inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    return where;
}

// True when nothing listens at address:6566 (a bind there succeeds).
bool Free(const std::string& address)
{
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    // Without SO_REUSEADDR, old connections in TIME_WAIT would make the bind fail although nobody
    // listens. A socket that is listening still makes it fail.
    setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const sockaddr_in where = LoopbackAddress(address);
    const bool free = bind(probe, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0;
    close(probe);
    return free;
}

// True once a connection to address:6566 is accepted by the kernel. The probe is closed without a
// request, so it tells that the server listens, not that SANE works behind it.
bool Answers(const std::string& address)
{
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in where = LoopbackAddress(address);
    const bool answers = connect(probe, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0;
    close(probe);
    return answers;
}

// Looks at fixed paths because the sbin folders are often not in an ordinary user's PATH. Empty
// when neither file can be executed.
std::string FindSaned()
{
    for (const char* path : {"/usr/sbin/saned", "/usr/local/sbin/saned"})
    {
        if (access(path, X_OK) == 0)
        {
            return path;
        }
    }
    return {};
}

} // namespace

void KeepSaneNetBackendLoaded()
{
    // As the test backend is (SaneTestBackend.cpp): kept loaded, what SANE's net backend
    // leaks across sane_init and sane_exit carries its name for the leak checker.
    static void* const pinned = dlopen(LEDGERLY_SANE_NET_BACKEND, RTLD_NOW | RTLD_NODELETE);
    static_cast<void>(pinned);
}

// m_client is built before this body runs, so SANE_CONFIG_DIR already names the client's folder,
// and its dll.conf lists the test backend until the last line here switches it to net.
SanedServer::SanedServer(const SaneSettings& settings) : m_client(settings)
{
    KeepSaneNetBackendLoaded();
    const std::string saned = FindSaned();
    if (saned.empty())
    {
        m_skipReason = "saned is not installed (Debian package sane-utils)";
        return;
    }
    const std::string server = m_folder.MakeFolder("server");
    std::ofstream(server + "/dll.conf") << "test\n";
    WriteTestBackendConf(server, settings);
    // Clients from any loopback address; a session gives up a data connection that
    // does not come within a second.
    std::ofstream(server + "/saned.conf") << "data_connect_timeout = 1000\n127.0.0.0/8\n";

    // An address of 127/8 whose port 6566 is free, starting at one of this process.
    const unsigned seed = static_cast<unsigned>(getpid());
    for (unsigned i = 0; i < 200 && m_address.empty(); ++i)
    {
        const unsigned n = (seed * 7919u + i * 104729u) % (250u * 250u);
        const std::string candidate = "127.77." + std::to_string(1 + n / 250) + "." + std::to_string(1 + n % 250);
        if (Free(candidate))
        {
            m_address = candidate;
        }
    }
    if (m_address.empty())
    {
        m_skipReason = "no free loopback address for saned";
        return;
    }
    const std::string log = m_folder / "saned.log";
    std::vector<std::string> arguments = {saned, "-l", "-b", m_address, "-p", std::to_string(kSanePort), "-e", "-d", "1"};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
    {
        // argv holds pointers into the strings of arguments, which must stay unchanged until
        // posix_spawn has returned.
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        // Drops the entry that m_client set for this process, so that the server sees only its own
        // folder, added below.
        if (std::string(*entry).rfind("SANE_CONFIG_DIR=", 0) != 0)
        {
            environment.emplace_back(*entry);
        }
    }
    environment.push_back("SANE_CONFIG_DIR=" + server);
    std::vector<char*> envp;
    for (std::string& entry : environment)
    {
        // Pointers are taken only after the last push_back: a growing vector moves its strings.
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order they were added, so stderr follows stdout into the log only
    // after stdout has been opened on it.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, saned.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself; errno is not used.
    if (spawned != 0)
    {
        m_skipReason = "saned could not be started: " + std::string(std::strerror(spawned));
        return;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Answers(m_address))
    {
        int status = 0;
        // Zero while the child runs. Its pid means that it has ended and is reaped by this very
        // call, so nothing is left to kill.
        if (waitpid(pid, &status, WNOHANG) == pid)
        {
            m_skipReason = "saned ended at its start (as user " + std::to_string(geteuid()) + "): " + ReadFile(log);
            return;
        }
        if (std::chrono::steady_clock::now() > until)
        {
            // The child still runs here and m_listener does not know it yet, so Stop would not end
            // it: it is killed and reaped on the spot.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            m_skipReason = "saned does not listen at " + m_address + ": " + ReadFile(log);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Set only when the server answers: from here Ok() is true and the destructor ends the
    // process.
    m_listener = pid;
    m_client.UseNetBackend(m_address);
}

SanedServer::~SanedServer()
{
    Stop();
}

std::vector<pid_t> SanedServer::Sessions() const
{
    std::vector<pid_t> sessions;
    if (m_listener <= 0)
    {
        return sessions;
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error))
    {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
        {
            continue;
        }
        // "pid (comm) state ppid ...": the parent follows the last ')'.
        const std::string stat = ReadFile(entry.path().string() + "/stat");
        // The command name may itself hold spaces and brackets: in "12 (a) b) S 7" only the last
        // ')' leaves "S 7" to parse.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos)
        {
            continue;
        }
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        // A zombie has ended and merely waits for the listener to reap it, so it does not count as
        // a session.
        if (parent == m_listener && state != 'Z')
        {
            sessions.push_back(static_cast<pid_t>(std::stoi(name)));
        }
    }
    return sessions;
}

void SanedServer::KillSessions()
{
    for (pid_t session : Sessions())
    {
        kill(session, SIGKILL);
    }
}

void SanedServer::Freeze()
{
    // The listener is stopped first, so that it cannot fork a session after the list has been
    // taken.
    if (m_listener > 0)
    {
        kill(m_listener, SIGSTOP);
    }
    for (pid_t session : Sessions())
    {
        kill(session, SIGSTOP);
    }
}

void SanedServer::Resume()
{
    for (pid_t session : Sessions())
    {
        kill(session, SIGCONT);
    }
    if (m_listener > 0)
    {
        kill(m_listener, SIGCONT);
    }
}

void SanedServer::Stop()
{
    if (m_listener <= 0)
    {
        return;
    }
    // Sessions go before the listener: once it is dead they get another parent and Sessions()
    // cannot find them. SIGKILL also ends frozen processes.
    for (pid_t session : Sessions())
    {
        kill(session, SIGKILL);
    }
    kill(m_listener, SIGKILL);
    waitpid(m_listener, nullptr, 0);
    // Makes a second Stop, such as the destructor's after an explicit one, do nothing; the reaped
    // pid may by then belong to another process.
    m_listener = -1;
}

} // namespace testsupport
