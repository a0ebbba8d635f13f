// SANE's test backend as the scanner of the tests: a private configuration folder with
// a dll.conf that lists only "test" and a test.conf, and SANE_CONFIG_DIR pointing at
// it while the object lives (the previous value comes back afterwards).
//
// The test.conf raises the geometry to 400 mm, so that A4, Letter and Legal fit, and
// starts at 75 dpi; any of its keys can be set (e.g. SaneSettings{{"test-picture",
// "\"Color pattern\""}, {"number_of_devices", "2"}}). SANE reads it at sane_init, so make the backend before the
// manager is opened. SANE takes the folder's name only once per process: every backend
// of one program writes the same folder. Main thread; no GUI needed.
#pragma once

#include <map>
#include <string>

namespace testsupport
{

using SaneSettings = std::map<std::string, std::string>;

// Writes the test backend's test.conf into folder: its defaults, with `settings` over them.
void WriteTestBackendConf(const std::string& folder, const SaneSettings& settings);

class SaneTestBackend
{
public:
    // With `withTestBackend` false dll.conf lists no backend: a machine without scanners.
    explicit SaneTestBackend(const SaneSettings& settings = {}, bool withTestBackend = true);
    ~SaneTestBackend();
    SaneTestBackend(const SaneTestBackend&) = delete;
    SaneTestBackend& operator=(const SaneTestBackend&) = delete;

    const std::string& Folder() const { return m_folder; }
    // Makes SANE's net backend the only backend, asking the saned at `host` (read at
    // the next sane_init).
    void UseNetBackend(const std::string& host);

private:
    std::string m_folder;
    bool m_hadPrevious = false;
    std::string m_previous;
};

} // namespace testsupport
