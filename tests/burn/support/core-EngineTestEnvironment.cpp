/*
 * Each guard class takes over one piece of process-wide state (an environment variable, the
 * engine's output sink or the working folder) in its constructor and gives it up in its
 * destructor. Parse puts a capture around ParseArguments and returns the verdict with the printed
 * text. Because the state is shared, guards of one kind have to end in the reverse order of their
 * creation.
 */
#include "core-EngineTestEnvironment.h"

#include "burn/ArgumentParser.h"
#include "burn/EngineConsole.h"
#include "burn/EngineOptions.h"
#include "platform/fs/Paths.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace core_fake
{

PrivateRegistry::PrivateRegistry(const std::string& content)
    : m_path(m_folder.Path() + "/registry.ini")
{
    if (const char* previous = std::getenv("LEDGERLY_REGISTRY"))
    {
        // Copied because the setenv below may invalidate the string that getenv returned.
        m_previous = previous;
        m_hadPrevious = true;
    }
    if (!content.empty())
        m_folder.Write("registry.ini", content);
    setenv("LEDGERLY_REGISTRY", m_path.c_str(), 1);
}

PrivateRegistry::~PrivateRegistry()
{
    // The flag tells a variable that was set but empty from one that was not set.
    if (m_hadPrevious)
        setenv("LEDGERLY_REGISTRY", m_previous.c_str(), 1);
    else
        unsetenv("LEDGERLY_REGISTRY");
}

std::string PrivateRegistry::Content() const
{
    return ReadFile(m_path);
}

std::string PrivateRegistry::NamingFolder(const std::string& folder)
{
    return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ahead\\Shared]\nNeroAPI=" + folder + "\n";
}

CapturedOutput::CapturedOutput() : m_text(new std::string)
{
    std::string* text = m_text;
    engine_console::SetSink([text](std::string_view bytes) { text->append(bytes); });
}

CapturedOutput::~CapturedOutput()
{
    // Clears the sink before its string is deleted. An earlier sink does not come back, so calling
    // Parse inside another capture ends that capture too.
    engine_console::SetSink(nullptr);
    delete m_text;
}

WorkingFolder::WorkingFolder(const std::string& path) : m_previous(platform::fs::CurrentDirectory())
{
    platform::fs::SetCurrentDirectory(path);
}

WorkingFolder::~WorkingFolder()
{
    platform::fs::SetCurrentDirectory(m_previous);
}

std::string FakeModuleFolder(const std::string& variant)
{
    return std::string(LEDGERLY_BUILD_DIR) + "/tests/fake-neroapi-" + variant;
}

Parsed Parse(EngineOptions& options, const std::vector<std::string>& arguments)
{
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments)
        pointers.push_back(argument.c_str());
    CapturedOutput output;
    const bool ok = ParseArguments(options, static_cast<int>(pointers.size()), pointers.data());
    return {ok, output.Text()};
}

} // namespace core_fake
