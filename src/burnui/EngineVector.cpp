/*
 * Builds the argument lists for the engine's commands and runs them. The static builders fill a
 * fresh vector through Add, which copies each argument into the object's own slots, so the strings
 * passed in may end as soon as a builder returns. The set-disc form extends the plain write rather
 * than repeating it. Run hands the finished list to RunEngine on the calling thread.
 */
#include "burnui/EngineVector.h"

#include "burn/RunEngine.h"

#include <cstring>

// Copies by adding again, since a memberwise copy would leave m_argv pointing into the other
// object's slots.
EngineVector::EngineVector(const EngineVector& other)
{
    for (int i = 0; i < other.m_count; ++i)
        Add(other.m_slots[i]);
}

// A full vector ignores the argument. strnlen stops at 99, so a 120-character argument is stored
// as its first 99 characters and the NUL still fits at index 99.
void EngineVector::Add(const char* argument)
{
    if (m_count == kMaxArguments)
        return;
    const std::size_t length = strnlen(argument, kSlotSize - 1);
    std::memcpy(m_slots[m_count], argument, length);
    m_slots[m_count][length] = '\0';
    m_argv[m_count] = m_slots[m_count];
    ++m_count;
}

EngineVector EngineVector::ListDrives()
{
    EngineVector vector;
    vector.Add("--listdrives");
    vector.Add("--no_error_log");
    return vector;
}

EngineVector EngineVector::OnDrive(const char* command, bool entire, char letter)
{
    const char drive[2] = {letter, '\0'};
    EngineVector vector;
    vector.Add(command);
    if (entire)
        vector.Add("--entire");
    vector.Add("--drivename");
    vector.Add(drive);
    vector.Add("--no_error_log");
    return vector;
}

EngineVector EngineVector::Erase(char letter)
{
    return OnDrive("--erase", true, letter);
}

EngineVector EngineVector::Eject(char letter)
{
    return OnDrive("--eject", false, letter);
}

std::string EngineVector::ProjectSpecification(const std::string& project)
{
    // The project folder relative to the working folder, every entry in it.
    return project + "/*.*";
}

EngineVector EngineVector::Write(const char* recorder, const std::string& project, bool simulate)
{
    const std::string specification = ProjectSpecification(project);
    EngineVector vector;
    vector.Add("--write");
    vector.Add("--drivename");
    vector.Add(recorder);
    if (!simulate)
        vector.Add("--real");
    vector.Add("--iso");
    vector.Add(project.c_str());
    vector.Add(specification.c_str());
    vector.Add("--recursive");
    // Every disc carries its own checksum list, and a disc image error-correction data.
    vector.Add("--checksums");
    vector.Add("--error_correction");
    vector.Add("--no_error_log");
    return vector;
}

EngineVector EngineVector::WriteSetDisc(const char* recorder, const std::string& project,
                                        bool simulate, std::size_t disc, std::size_t count,
                                        std::uint64_t blocks)
{
    // Write gives 11 arguments when not simulating; dropping the last and adding seven makes 17,
    // exactly kMaxArguments, so a further argument needs a larger limit.
    EngineVector vector = Write(recorder, project, simulate);
    // --no_error_log stays last.
    --vector.m_count;
    for (const std::string& argument :
         {std::string("--disc"), std::to_string(disc), std::string("--of"), std::to_string(count),
          std::string("--disc_blocks"), std::to_string(blocks), std::string("--no_error_log")})
        vector.Add(argument.c_str());
    return vector;
}

std::vector<std::string> EngineVector::Strings() const
{
    return std::vector<std::string>(m_argv, m_argv + m_count);
}

int EngineVector::Run() const
{
    return RunEngine(m_count, m_argv);
}
