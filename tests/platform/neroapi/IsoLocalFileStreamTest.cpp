// The stream that feeds a planned file into libisofs, read the way libisofs's writer
// reads it: a file that shrinks, grows or is rewritten while it is read is recorded as a
// fault with its name and reason (libisofs would write zeros in its place); one whose
// name goes while it is open still gives its whole data. Both ways of reading are
// covered: small files on the caller's thread, large ones through the read-ahead; and
// both ways of opening: the descriptor the planning kept, and the path opened again.
#include "platform/neroapi/internal/IsoLocalFileStream.h"
#include "platform/neroapi/internal/SourcePlanner.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <libisofs/libisofs.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

constexpr std::size_t kSmall = 3u << 20;  // read on the caller's thread, in steps
constexpr std::size_t kLarge = 12u << 20; // read ahead on a thread of its own
constexpr std::size_t kPage = 100u << 10; // read whole at the first read, into its own size

std::string Pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    return bytes;
}

struct ReadOutcome
{
    std::string data;
    bool failed = false; // a read answered with an error
};

class IsoLocalFileStreamTest : public ::testing::Test
{
protected:
    // Plans a file of `size` bytes and reads it whole in libisofs's 2048-byte steps;
    // `before` runs between the planning and the open, `during` once `changeAfter` bytes
    // have been read. The stream takes the planning's descriptor when `held`.
    ReadOutcome PlanAndRead(
        std::size_t size, std::size_t changeAfter, const std::function<void()>& during,
        bool held = true, const std::function<void()>& before = [] {})
    {
        std::ofstream(m_path, std::ios::binary) << Pattern(size);
        neroapi::PlannedSource planned = neroapi::SourcePlanner::Plan(m_path);
        EXPECT_EQ(planned.problem, neroapi::PlannedSource::Problem::None);
        if (!held)
            planned.descriptor = neroapi::PlannedDescriptor(); // closed: the path is reopened
        before();
        IsoStream* stream = neroapi::IsoLocalFileStream::Create(m_path, planned.info, m_faults,
                                                                planned.descriptor.Take());
        EXPECT_NE(stream, nullptr);
        ReadOutcome outcome;
        if (!stream)
            return outcome;
        if (iso_stream_open(stream) < 0)
        {
            outcome.failed = true;
            iso_stream_unref(stream);
            return outcome;
        }
        char block[2048];
        bool changed = false;
        while (outcome.data.size() < size)
        {
            if (!changed && outcome.data.size() >= changeAfter)
            {
                changed = true;
                during();
            }
            const int got = iso_stream_read(stream, block, sizeof block);
            if (got < 0)
            {
                outcome.failed = true;
                break;
            }
            if (got == 0)
                break;
            outcome.data.append(block, static_cast<std::size_t>(got));
        }
        iso_stream_close(stream);
        iso_stream_unref(stream);
        return outcome;
    }

    testsupport::TempFolder m_temp{"neroapi-stream"};
    fs::path m_folder = m_temp.Path();
    std::string m_path = (m_folder / "page.pdf").string();
    std::shared_ptr<neroapi::ReadFaults> m_faults = std::make_shared<neroapi::ReadFaults>();
};

struct ChangeCase
{
    const char* name;
    std::function<void(const std::string& path)> change;
    const char* reason; // empty: no fault, the data arrive whole
};

const ChangeCase kChanges[] = {
    {"truncated", [](const std::string& path) { fs::resize_file(path, 1u << 20); },
     "it became shorter during the write"},
    {"grown",
     [](const std::string& path)
     { std::ofstream(path, std::ios::binary | std::ios::app) << std::string(4096, 'Z'); },
     "its size changed"},
    {"rewritten in place",
     [](const std::string& path)
     {
         std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
         file.seekp(0);
         file << "overwritten";
         file.close();
         // A later change time than the one seen when the file was opened, however
         // coarse the file system's clock.
         struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 5, 0}};
         utimensat(AT_FDCWD, path.c_str(), times, 0);
     },
     "it was modified while it was read"},
    {"deleted", [](const std::string& path) { fs::remove(path); }, ""},
};

TEST_F(IsoLocalFileStreamTest, AFileThatChangesWhileItIsReadIsRecordedAsAFault)
{
    for (const bool held : {true, false})
        for (const std::size_t size : {kSmall, kLarge})
            for (const ChangeCase& change : kChanges)
            {
                SCOPED_TRACE(std::string(change.name) + (size == kLarge ? ", large" : ", small") +
                             (held ? ", planned descriptor" : ", reopened"));
                m_faults->Clear();
                const ReadOutcome outcome = PlanAndRead(
                    size, 2u << 20, [&] { change.change(m_path); }, held);
                if (*change.reason == '\0')
                {
                    EXPECT_FALSE(m_faults->Any()) << m_faults->Text();
                    EXPECT_FALSE(outcome.failed);
                    EXPECT_TRUE(outcome.data == Pattern(size));
                    continue;
                }
                EXPECT_EQ(m_faults->Text().rfind("File " + m_path +
                                                     " changed or could not be read during the "
                                                     "write: " +
                                                     change.reason,
                                                 0),
                          0u)
                    << m_faults->Text();
            }
}

// A file smaller than a read step is read at once into a buffer of its own size (one
// byte more, so that a file that grew shows in that read); a change before or after
// that read still fails the file.
TEST_F(IsoLocalFileStreamTest, AFileSmallerThanAReadStepThatChangesIsRecordedAsAFault)
{
    const ChangeCase shrunk = {
        "shrunk", [](const std::string& path) { fs::resize_file(path, kPage / 4); }, ""};
    for (const std::size_t changeAfter : {std::size_t{0}, kPage / 2})
        for (const ChangeCase* change : {&shrunk, &kChanges[1], &kChanges[2]})
        {
            SCOPED_TRACE(std::string(change->name) + " after " + std::to_string(changeAfter));
            m_faults->Clear();
            PlanAndRead(kPage, changeAfter, [&] { change->change(m_path); });
            EXPECT_EQ(m_faults->Text().rfind(
                          "File " + m_path + " changed or could not be read during the write: ", 0),
                      0u)
                << m_faults->Text();
        }
}

TEST_F(IsoLocalFileStreamTest, AnUnchangedFileIsReadWholeWithoutAFault)
{
    for (const bool held : {true, false})
        for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kPage, kSmall, kLarge})
        {
            SCOPED_TRACE(std::to_string(size) + (held ? ", planned descriptor" : ", reopened"));
            const ReadOutcome outcome = PlanAndRead(
                size, size + 1, [] {}, held);
            EXPECT_FALSE(outcome.failed);
            EXPECT_TRUE(outcome.data == Pattern(size));
            EXPECT_FALSE(m_faults->Any()) << m_faults->Text();
        }
}

// Between the planning and the write the file at the path may be deleted or swapped for
// something else, or be written to. The descriptor the planning kept still reads the
// planned file, so it must be told as the reopened path is: each fails the file, and a
// FIFO is never read.
TEST_F(IsoLocalFileStreamTest, AFileThatChangesAfterItWasPlannedIsRecordedAsAFault)
{
    const fs::path outside = m_folder / "elsewhere.txt";
    std::ofstream(outside) << "elsewhere";
    const ChangeCase changes[] = {
        {"deleted", [](const std::string& path) { fs::remove(path); }, "No such file or directory"},
        {"swapped for a link",
         [&](const std::string& path)
         {
             fs::remove(path);
             fs::create_symlink(outside, path);
         },
         "it was replaced by a symbolic link"},
        {"swapped for a FIFO",
         [](const std::string& path)
         {
             fs::remove(path);
             ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
         },
         "it was replaced by a FIFO"},
        {"swapped for another file of the same size",
         [](const std::string& path)
         {
             const std::string other = path + ".new";
             std::ofstream(other, std::ios::binary) << std::string(fs::file_size(path), 'X');
             fs::rename(other, path);
         },
         "it was replaced by another file"},
        {"grown", kChanges[1].change, "its size changed"},
        {"rewritten in place", kChanges[2].change, "it was modified after the write was planned"},
    };
    for (const bool held : {true, false})
        for (const ChangeCase& change : changes)
        {
            SCOPED_TRACE(std::string(change.name) + (held ? ", planned descriptor" : ", reopened"));
            m_faults->Clear();
            const ReadOutcome outcome = PlanAndRead(
                kPage, kPage + 1, [] {}, held, [&] { change.change(m_path); });
            EXPECT_TRUE(outcome.failed || outcome.data.empty());
            EXPECT_EQ(m_faults->Text().rfind(
                          "File " + m_path +
                              " changed or could not be read during the write: " + change.reason,
                          0),
                      0u)
                << m_faults->Text();
            fs::remove(m_path);
        }
}

} // namespace
