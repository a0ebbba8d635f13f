#include "SaneTestBackend.h"

#include <clocale>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace testsupport
{

namespace
{

// The backend's own defaults, with the geometry raised and the resolution lowered.
const std::vector<std::pair<std::string, std::string>>& Defaults()
{
    static const std::vector<std::pair<std::string, std::string>> defaults = {
        {"number_of_devices", "1"},    {"mode", "Gray"},
        {"depth", "8"},                {"hand-scanner", "false"},
        {"three-pass", "false"},       {"three-pass-order", "RGB"},
        {"resolution_min", "1.0"},     {"resolution_max", "1200.0"},
        {"resolution_quant", "1.0"},   {"resolution", "75.0"},
        {"test-picture", "\"Solid black\""}, {"invert-endianess", "false"},
        {"read-limit", "false"},       {"read-limit-size", "1"},
        {"read-delay", "false"},       {"read-delay-duration", "1000"},
        {"read-status-code", "\"Default\""}, {"fuzzy-parameters", "false"},
        {"ppl-loss", "0"},             {"non-blocking", "false"},
        {"select-fd", "true"},        {"enable-test-options", "false"},
        {"geometry_min", "0.0"},       {"geometry_max", "400.0"},
        {"geometry_quant", "1.0"},     {"tl_x", "0.0"},
        {"tl_y", "0.0"},               {"br_x", "210.0"},
        {"br_y", "297.0"},
    };
    return defaults;
}

} // namespace

void WriteTestBackendConf(const std::string& folder, const SaneSettings& settings)
{
    std::ofstream conf(folder + "/test.conf");
    for (const auto& [key, value] : Defaults())
    {
        const auto set = settings.find(key);
        conf << key << ' ' << (set != settings.end() ? set->second : value) << '\n';
    }
    for (const auto& [key, value] : settings)
    {
        bool known = false;
        for (const auto& entry : Defaults())
        {
            known = known || entry.first == key;
        }
        if (!known)
        {
            conf << key << ' ' << value << '\n';
        }
    }
}

void SaneTestBackend::UseNetBackend(const std::string& host)
{
    std::ofstream(m_folder + "/dll.conf") << "net\n";
    std::ofstream(m_folder + "/net.conf") << "connect_timeout = 5\n" << host << '\n';
}

SaneTestBackend::SaneTestBackend(const SaneSettings& settings, bool withTestBackend)
{
    // SANE reads SANE_CONFIG_DIR once per process and keeps the folder list for good,
    // so every backend of one test program uses the same folder, rewritten each time,
    // and removed only when the program ends.
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "ledgerly-sane-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
        {
            throw std::runtime_error("cannot make the SANE configuration folder");
        }
        static const std::string made = pattern;
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove_all(made, error);
        });
        return pattern;
    }();
    // SANE unloads its backends at sane_exit, and the scanner module takes libsane with it
    // when it is unloaded. Each new load leaks a few strings of their set-up, which a leak
    // checker cannot name once the module is gone; kept loaded, they are set up once, and
    // what the test backend leaks carries its name, which tools/lsan.supp silences.
    static void* const pinned = dlopen(LEDGERLY_SANE_TEST_BACKEND, RTLD_NOW | RTLD_NODELETE);
    // Quirk of the test backend: sane_cancel closes the pipe of the frame's reader thread
    // and then cancels that thread asynchronously (sanei_thread), and the reader, woken
    // from its write with EPIPE, calls strerror for a debug line that is built even when
    // debugging is off. Unless the messages' locale is C, strerror looks for a catalogue
    // and allocates; a reader cancelled in there leaves a heap arena locked for good:
    // sane_cancel never returns (it joins the reader) and every thread that frees memory
    // of that arena hangs. No order of calls avoids it once the reader waits on its full
    // pipe, the very state the manager cancels in (DeviceCancel tests of the fake backend
    // hold the manager to that); so the programs that scan from the test backend keep C
    // messages (QApplication set the environment's), and none of them hangs in SANE.
    static const bool cMessages = std::setlocale(LC_MESSAGES, "C") != nullptr;
    static_cast<void>(cMessages);
    static void* const pinnedLibrary = dlopen("libsane.so.1", RTLD_NOW | RTLD_NODELETE);
    static_cast<void>(pinned);
    static_cast<void>(pinnedLibrary);
    m_folder = folder;
    std::ofstream(m_folder + "/dll.conf") << (withTestBackend ? "test\n" : "# no backend\n");
    WriteTestBackendConf(m_folder, settings);
    if (const char* previous = std::getenv("SANE_CONFIG_DIR"))
    {
        m_hadPrevious = true;
        m_previous = previous;
    }
    setenv("SANE_CONFIG_DIR", m_folder.c_str(), 1);
}

SaneTestBackend::~SaneTestBackend()
{
    if (m_hadPrevious)
    {
        setenv("SANE_CONFIG_DIR", m_previous.c_str(), 1);
    }
    else
    {
        unsetenv("SANE_CONFIG_DIR");
    }
}

} // namespace testsupport
