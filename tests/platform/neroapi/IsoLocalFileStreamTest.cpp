// The stream that feeds a planned file into libisofs, read the way libisofs's writer
// reads it: a file that shrinks, grows or is rewritten while it is read is recorded as a
// fault with its name and reason (libisofs would write zeros in its place); one whose
// name goes while it is open still gives its whole data. Every way of reading is
// covered: small files on the caller's thread or read ahead by the prefetch of an image's
// small files, large ones through the read-ahead.
#include "platform/neroapi/internal/IsoLocalFileStream.h"
#include "platform/neroapi/internal/SourcePlanner.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    // have been read. A prefetch over the file is started before the open when
    // `prefetched`.
    ReadOutcome PlanAndRead(
        std::size_t size, std::size_t changeAfter, const std::function<void()>& during,
        bool prefetched = false, const std::function<void()>& before = [] {})
    {
        std::ofstream(m_path, std::ios::binary) << Pattern(size);
        neroapi::PlannedSource planned = neroapi::SourcePlanner::Plan(m_path);
        EXPECT_EQ(planned.problem, neroapi::PlannedSource::Problem::None);
        before();
        IsoStream* stream = neroapi::IsoLocalFileStream::Create(m_path, planned.info, m_faults);
        EXPECT_NE(stream, nullptr);
        ReadOutcome outcome;
        if (!stream)
            return outcome;
        std::shared_ptr<neroapi::IsoFilePrefetch> prefetch;
        if (prefetched)
            prefetch = neroapi::IsoLocalFileStream::StartPrefetch({stream});
        outcome = ReadWhole(stream, size, changeAfter, during);
        prefetch.reset();
        iso_stream_unref(stream);
        return outcome;
    }

    // Reads an open-able stream as libisofs's writer does, in 2048-byte steps, up to
    // `size` bytes; `during` runs once `changeAfter` bytes have been read.
    static ReadOutcome ReadWhole(
        IsoStream* stream, std::size_t size, std::size_t changeAfter = SIZE_MAX,
        const std::function<void()>& during = [] {})
    {
        ReadOutcome outcome;
        if (iso_stream_open(stream) < 0)
        {
            outcome.failed = true;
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
    for (const std::size_t size : {kSmall, kLarge})
        for (const ChangeCase& change : kChanges)
        {
            SCOPED_TRACE(std::string(change.name) + (size == kLarge ? ", large" : ", small"));
            m_faults->Clear();
            const ReadOutcome outcome = PlanAndRead(size, 2u << 20, [&] { change.change(m_path); });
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
    for (const bool prefetched : {true, false})
        for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kPage, kSmall, kLarge})
        {
            SCOPED_TRACE(std::to_string(size) + (prefetched ? ", prefetched" : ", read on open"));
            const ReadOutcome outcome = PlanAndRead(
                size, size + 1, [] {}, prefetched);
            EXPECT_FALSE(outcome.failed);
            EXPECT_TRUE(outcome.data == Pattern(size));
            EXPECT_FALSE(m_faults->Any()) << m_faults->Text();
        }
}

// Between the planning and the write the file at the path may be deleted or swapped for
// something else, or be written to. Read ahead by the prefetch or on open, each fails
// the file with the same reason, and a FIFO is never read.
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
    for (const bool prefetched : {true, false})
        for (const ChangeCase& change : changes)
        {
            SCOPED_TRACE(std::string(change.name) +
                         (prefetched ? ", prefetched" : ", read on open"));
            m_faults->Clear();
            const ReadOutcome outcome = PlanAndRead(
                kPage, kPage + 1, [] {}, prefetched, [&] { change.change(m_path); });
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

// The prefetch reads the files in the order it is given, holding a bounded window of
// them; the writer may open them in any order all the same. Each file arrives whole and
// as itself: in the given order, in the reverse order (each open then finds its file
// not yet read and reads it itself, or waits for a worker that reads it), and with more
// data than the window holds (the workers wait for room, and are woken by the opens).
TEST_F(IsoLocalFileStreamTest, PrefetchedFilesArriveWholeInAnyOrder)
{
    const struct
    {
        const char* name;
        std::size_t files;
        std::size_t size; // of file i: size + i
        bool reversed;
    } cases[] = {
        {"in order", 300, 3000, false},
        {"reversed", 300, 3000, true},
        {"beyond the window", 40, neroapi::IsoLocalFileStream::kPrefetchLargest - 40, false},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        m_faults->Clear();
        std::vector<IsoStream*> streams;
        for (std::size_t i = 0; i < test.files; ++i)
        {
            const std::string path = (m_folder / ("file" + std::to_string(i))).string();
            std::ofstream(path, std::ios::binary) << Pattern(test.size + i).substr(i % 26);
            const neroapi::PlannedSource planned = neroapi::SourcePlanner::Plan(path);
            ASSERT_EQ(planned.problem, neroapi::PlannedSource::Problem::None);
            streams.push_back(neroapi::IsoLocalFileStream::Create(path, planned.info, m_faults));
            ASSERT_NE(streams.back(), nullptr);
        }
        std::shared_ptr<neroapi::IsoFilePrefetch> prefetch =
            neroapi::IsoLocalFileStream::StartPrefetch(streams);
        ASSERT_NE(prefetch, nullptr);
        std::vector<std::size_t> order(test.files);
        for (std::size_t i = 0; i < test.files; ++i)
            order[i] = test.reversed ? test.files - 1 - i : i;
        for (const std::size_t i : order)
        {
            const ReadOutcome outcome = ReadWhole(streams[i], test.size + i - i % 26);
            EXPECT_FALSE(outcome.failed) << i;
            EXPECT_TRUE(outcome.data == Pattern(test.size + i).substr(i % 26)) << i;
        }
        EXPECT_FALSE(m_faults->Any()) << m_faults->Text();
        prefetch.reset();
        for (IsoStream* stream : streams)
            iso_stream_unref(stream);
    }
}

} // namespace
