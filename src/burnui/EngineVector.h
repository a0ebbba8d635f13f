// The burn page's argument vectors for the engine, each argument in a slot of 100
// characters of the vector's own storage (at most 99 characters and the NUL; a longer
// argument is cut). The pointers stay valid while the object lives; the engine keeps
// none of them after RunEngine returns. Any thread; one object is used by one thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class EngineVector
{
public:
    static constexpr int kMaxArguments = 17;
    static constexpr std::size_t kSlotSize = 100;

    // --listdrives --no_error_log
    static EngineVector ListDrives();
    // --erase --entire --drivename <letter> --no_error_log
    static EngineVector Erase(char letter);
    // --eject --drivename <letter> --no_error_log
    static EngineVector Eject(char letter);
    // --write --drivename <recorder> [--real] --iso <project> <project>/*.* --recursive
    // --checksums --error_correction --no_error_log; --real only when not simulating.
    static EngineVector Write(const char* recorder, const std::string& project, bool simulate);
    // Write(), then --disc <disc> --of <count> --disc_blocks <blocks> before
    // --no_error_log: disc `disc` of a set of `count` discs of at most `blocks` blocks.
    static EngineVector WriteSetDisc(const char* recorder, const std::string& project,
                                     bool simulate, std::size_t disc, std::size_t count,
                                     std::uint64_t blocks);

    // The file specification a write of `project` burns: every entry of its folder.
    static std::string ProjectSpecification(const std::string& project);

    int Count() const { return m_count; }
    const char* const* Arguments() const { return m_argv; }
    // The arguments as strings (tests and logs).
    std::vector<std::string> Strings() const;

    // Runs the engine with the vector on the calling thread; returns its EXITCODE.
    int Run() const;

    EngineVector(const EngineVector& other);
    EngineVector& operator=(const EngineVector& other) = delete;

private:
    EngineVector() = default;
    // <command> [--entire] --drivename <letter> --no_error_log
    static EngineVector OnDrive(const char* command, bool entire, char letter);
    void Add(const char* argument);

    char m_slots[kMaxArguments][kSlotSize] = {};
    const char* m_argv[kMaxArguments] = {};
    int m_count = 0;
};
