// A private temporary folder for a test: made fresh below the system's temporary
// folder (TMPDIR, else /tmp), removed with everything in it when the object dies, also
// what a test made read-only inside it. Every test program links it.
#pragma once

#include <string>

namespace testsupport
{

class TempFolder
{
public:
    // Who may work inside the folder.
    enum class Access
    {
        Owner,    // the test's user only, below TMPDIR
        Everyone, // every user (checks run as an unprivileged user), below /tmp
    };

    // Makes "ledgerly-<tag>-XXXXXX". Throws std::runtime_error when no folder can be made.
    explicit TempFolder(const std::string& tag = "test", Access access = Access::Owner);
    // Removes the folder; a folder that cannot be removed fails the running test.
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    // The path of `relative` below the folder (nothing is made).
    std::string operator/(const std::string& relative) const;

    // Writes a file below the folder, with the folders it needs; returns its path.
    std::string Write(const std::string& relative, const std::string& content = "x") const;
    // Makes a folder below the folder, with its parents; returns its path.
    std::string MakeFolder(const std::string& relative) const;

private:
    std::string m_path;
};

} // namespace testsupport
