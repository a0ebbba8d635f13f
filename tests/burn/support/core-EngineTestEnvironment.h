// Surroundings for the engine's tests: a private registry store, a private working
// folder, and the captured engine output.
#pragma once

#include "support/FileText.h"

#include "TempFolder.h"

#include <string>
#include <vector>

class EngineOptions;

namespace core_fake
{

// Points LEDGERLY_REGISTRY at a private store holding `content` (nothing when empty)
// for its lifetime; the previous setting comes back afterwards.
class PrivateRegistry
{
public:
    explicit PrivateRegistry(const std::string& content = "");
    ~PrivateRegistry();
    PrivateRegistry(const PrivateRegistry&) = delete;
    PrivateRegistry& operator=(const PrivateRegistry&) = delete;
    const std::string& Path() const { return m_path; }
    std::string Content() const;
    // A store whose NeroAPI value names `folder`.
    static std::string NamingFolder(const std::string& folder);

private:
    testsupport::TempFolder m_folder{"registry"};
    std::string m_path;
    std::string m_previous;
    bool m_hadPrevious = false;
};

// Captures the engine's output for its lifetime.
class CapturedOutput
{
public:
    CapturedOutput();
    ~CapturedOutput();
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;
    const std::string& Text() const { return *m_text; }
    void Clear() { m_text->clear(); }

private:
    std::string* m_text;
};

// Changes the working folder for its lifetime.
class WorkingFolder
{
public:
    explicit WorkingFolder(const std::string& path);
    ~WorkingFolder();
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::string m_previous;
};

// The folder holding the tests' stand-in libNeroAPI.so (the fake functions come from
// the resolver); `variant` names another stand-in ("ex", "old", "none", "refuse").
std::string FakeModuleFolder(const std::string& variant = "empty");

using testsupport::ReadFile;

// What ParseArguments answered for a vector, and what it printed meanwhile.
struct Parsed
{
    bool ok = false;
    std::string output;
};
Parsed Parse(EngineOptions& options, const std::vector<std::string>& arguments);

} // namespace core_fake
