/*
 * Reads a written image back from a file or an optical drive and decides whether it matches what
 * was written. An expectation is built first, either from an MD5 over the whole image or from the
 * session tag in its last block. The plain file and disc checks share one chunked loop and differ
 * only in the reader they hand to it. The check with a checksum list instead walks the file system
 * tree and compares a SHA-256 per listed file, then the session checksum. Failures leave a message
 * through the error log, and the outcome separates unreadable, differing and aborted.
 */
#include "platform/neroapi/internal/BurnVerifier.h"

#include "platform/neroapi/internal/ErrorConversion.h"
#include "platform/neroapi/internal/ErrorLog.h"

#include "platform/discread/DiscScan.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <map>
#include <libisofs/libisofs.h>
#include <unistd.h>
#include <vector>

namespace neroapi
{
namespace
{

constexpr std::int64_t kChunk = 1 << 20; // a multiple of 2048, as disc reads need

// Reads the expected bytes in chunks through `read` (offset, buffer, size → bytes read
// or -1) and compares them with the expectation.
VerifyOutcome Compare(const VerifyExpectation& expected, ProgressReporter& report,
                      const std::function<std::int64_t(std::int64_t, char*, std::int64_t)>& read)
{
    // The first md5Bytes bytes are checked by MD5, and whatever follows them is compared directly
    // with expected.rest. With zero bytes the loop is skipped and the MD5 of empty input is
    // compared.
    const std::int64_t bytes = expected.bytes;
    void* context = nullptr;
    if (iso_md5_start(&context) < 0)
    {
        SetLastError("The verify cannot start: out of memory");
        return VerifyOutcome::Unreadable;
    }
    std::vector<char> buffer(static_cast<std::size_t>(kChunk));
    std::int64_t offset = 0;
    // Starting at -1 lets 0% be reported too, as no real tenth equals it.
    int lastTenth = -1;
    VerifyOutcome outcome = VerifyOutcome::Matches;
    while (offset < bytes)
    {
        const std::int64_t want = bytes - offset < kChunk ? bytes - offset : kChunk;
        const std::int64_t got = read(offset, buffer.data(), want);
        // A short read counts as a failure. No message is set here, so the reader has to record
        // the reason before it returns something other than `want`.
        if (got != want)
        {
            outcome = VerifyOutcome::Unreadable;
            break;
        }
        // The part of this chunk that the MD5 still covers. With md5Bytes 18432 and a first chunk
        // of 20480 bytes, 18432 are hashed and 2048 are left for the direct comparison; a chunk
        // that starts at or after md5Bytes hashes nothing.
        const std::int64_t hashed =
            offset >= expected.md5Bytes ? 0 : std::min(got, expected.md5Bytes - offset);
        if (hashed > 0)
            iso_md5_compute(context, buffer.data(), static_cast<int>(hashed));
        // The position inside `rest` is the distance of the first unhashed byte from md5Bytes. For
        // 20480 bytes with md5Bytes 18432 it is 0 + 18432 - 18432 = 0, and the 2048 bytes from
        // buffer + 18432 are compared. A `rest` of another length compares as different.
        if (hashed < got &&
            expected.rest.compare(static_cast<std::size_t>(offset + hashed - expected.md5Bytes),
                                  static_cast<std::size_t>(got - hashed),
                                  buffer.data() + hashed, static_cast<std::size_t>(got - hashed)) != 0)
        {
            SetLastError("The verify failed: the last blocks read back differ from the blocks "
                         "written");
            outcome = VerifyOutcome::Differs;
            break;
        }
        offset += got;
        // `bytes` cannot be zero inside the loop, so the division is defined. An image that fits
        // in one chunk goes straight to 100%.
        const int tenth = static_cast<int>(offset * 10 / bytes);
        if (tenth != lastTenth)
        {
            lastTenth = tenth;
            report.Phase("Verifying the written data: " + std::to_string(tenth * 10) + "%");
        }
        // Asked once per chunk, so an abort takes effect after at most 1 MiB more. A request seen
        // after the last chunk still gives Aborted.
        if (report.AbortRequested())
        {
            outcome = VerifyOutcome::Aborted;
            break;
        }
    }
    char actual[16];
    // This call also releases the context, which is why the loop leaves with `break` and not
    // `return`: each exit from it has to pass here.
    iso_md5_end(&context, actual);
    // The digest means something only when the loop ran to its end, so an earlier outcome is kept
    // as it is. The cast is there because the library takes non-const pointers.
    if (outcome == VerifyOutcome::Matches &&
        !iso_md5_match(actual, const_cast<char*>(expected.md5.data())))
    {
        SetLastError("The verify failed: the data read back differ from the data written");
        outcome = VerifyOutcome::Differs;
    }
    return outcome;
}

// The blocks of the disc in a grabbed drive, up to the written size.
class DriveBlocks final : public discread::BlockSource
{
public:
    // The drive is borrowed, not owned, and must outlive this object. The block count is the size
    // the caller expects and is not asked from the drive.
    DriveBlocks(burn::burn_drive* drive, std::uint32_t blocks) : m_drive(drive), m_blocks(blocks) {}

    std::uint32_t Blocks() const override { return m_blocks; }

    bool Read(std::uint32_t first, std::uint32_t count, char* buffer, std::string& error) override
    {
        // The sum is made in 64 bits: in 32 bits, first 4294967295 plus count 1 would wrap to 0
        // and pass the test.
        if (static_cast<std::uint64_t>(first) + count > m_blocks)
        {
            error = "past the written data";
            return false;
        }
        off_t got = 0;
        const int result = burn::burn_read_data(
            m_drive, static_cast<off_t>(first) * 2048, buffer,
            static_cast<off_t>(count) * 2048, &got, 0);
        if (result <= 0)
        {
            error = "the drive cannot read block " + std::to_string(first);
            return false;
        }
        return true;
    }

private:
    burn::burn_drive* m_drive;
    std::uint32_t m_blocks;
};

} // namespace

// With md5Bytes equal to bytes the digest covers the whole image, so Compare never looks at
// `rest`.
VerifyExpectation VerifyExpectation::WithMd5(std::int64_t bytes, const std::array<char, 16>& md5)
{
    VerifyExpectation expectation;
    expectation.bytes = bytes;
    expectation.md5Bytes = bytes;
    expectation.md5 = md5;
    return expectation;
}

// Returns false with a message, and leaves `expectation` untouched, when the block is not a
// matching session tag.
bool VerifyExpectation::FromSessionTag(std::int64_t bytes, const std::array<char, 2048>& lastBlock,
                                       VerifyExpectation& expectation)
{
    std::array<char, 2048> block = lastBlock;
    int type = 0;
    std::uint32_t position = 0;
    std::uint32_t rangeStart = 0;
    std::uint32_t rangeSize = 0;
    std::uint32_t next = 0;
    std::array<char, 16> md5{};
    const int found = iso_util_decode_md5_tag(block.data(), &type, &position, &rangeStart,
                                              &rangeSize, &next, md5.data(), 1);
    // The tag sits in the image's last block and covers every block before it.
    const std::int64_t lastBlockNumber = bytes / 2048 - 1;
    // The tag has to name its own place and a range from block 0 up to it. For 20480 bytes the
    // last block is number 9, so position and range size must both be 9. An image of one block or
    // less is refused, as nothing would precede the tag.
    if (found != 1 || type != 1 || bytes % 2048 != 0 || lastBlockNumber < 1 ||
        position != lastBlockNumber || rangeStart != 0 || rangeSize != position)
    {
        SetLastError("The written data cannot be verified: their last block is not the session "
                     "checksum of an image of " +
                     std::to_string(bytes) + " bytes");
        return false;
    }
    expectation.bytes = bytes;
    expectation.md5Bytes = bytes - 2048;
    expectation.md5 = md5;
    // The tag's MD5 does not cover the tag itself, so that block is kept whole for a byte by byte
    // comparison.
    expectation.rest.assign(lastBlock.data(), lastBlock.size());
    return true;
}

// The size is checked before any data is read, so a truncated or overlong file is turned away at
// once.
VerifyOutcome BurnVerifier::VerifyFile(const std::string& path, const VerifyExpectation& expected,
                                       ProgressReporter& report)
{
    const std::int64_t bytes = expected.bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        ReportSystemError("The verify cannot read '" + path + "'", errno);
        return VerifyOutcome::Unreadable;
    }
    // The data were just written: tell the kernel we read them once, front to back.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    off_t size = ::lseek(fd, 0, SEEK_END);
    // A wrong size keeps this value. Both branches run on to the close below, so the descriptor is
    // released either way.
    VerifyOutcome outcome = VerifyOutcome::Unreadable;
    if (size != bytes)
        SetLastError("The verify failed: the written file holds " + std::to_string(size) +
                     " bytes instead of " + std::to_string(bytes));
    else
        outcome = Compare(expected, report,
                          [&](std::int64_t offset, char* buffer, std::int64_t want)
                          {
                              std::int64_t done = 0;
                              // pread may deliver less than asked, while Compare takes a short
                              // count as failure, so the pieces are gathered until the request is
                              // full.
                              while (done < want)
                              {
                                  const ssize_t got =
                                      ::pread(fd, buffer + done, static_cast<size_t>(want - done),
                                              static_cast<off_t>(offset + done));
                                  // A signal interrupted the call before it read anything; the
                                  // same range is asked for again.
                                  if (got < 0 && errno == EINTR)
                                      continue;
                                  if (got <= 0)
                                  {
                                      // A return of 0 means the file ended early, which does not
                                      // set errno, so EIO stands in for it.
                                      ReportSystemError("The verify cannot read '" + path + "'",
                                                        got < 0 ? errno : EIO);
                                      return static_cast<std::int64_t>(-1);
                                  }
                                  done += got;
                              }
                              return done;
                          });
    ::close(fd);
    // Compare does not know the path, so its general message is replaced by one that names the
    // file. Other outcomes keep the message they came with.
    if (outcome == VerifyOutcome::Differs)
        SetLastError("The verify failed: the image '" + path + "' differs from the data written");
    return outcome;
}

VerifyOutcome BurnVerifier::VerifyDisc(burn::burn_drive* drive, const VerifyExpectation& expected,
                                       ProgressReporter& report)
{
    // After a write the drive has to read the new table of contents before it reads data.
    burn::burn_drive_re_assess(drive, 0);
    return Compare(
        expected, report,
        [&](std::int64_t offset, char* buffer, std::int64_t want)
        {
            // A short tail is read as whole blocks.
            const std::int64_t whole = (want + 2047) / 2048 * 2048;
            // Rounding up may ask for more than Compare's buffer was promised to take, so a tail
            // goes through this separate buffer. For want 5000, whole is 7047 / 2048 * 2048 =
            // 6144. Offsets stay block aligned because they advance in steps of kChunk.
            std::vector<char> blocks;
            char* target = buffer;
            if (whole != want)
            {
                blocks.resize(static_cast<std::size_t>(whole));
                target = blocks.data();
            }
            off_t count = 0;
            const int result = burn::burn_read_data(drive, static_cast<off_t>(offset), target,
                                                    static_cast<off_t>(whole), &count, 0);
            if (result <= 0)
            {
                ReportBurnError("The verify cannot read the disc", "burn_read_data", result);
                return static_cast<std::int64_t>(-1);
            }
            // Only the wanted bytes are passed on; the padding up to the block end is dropped and
            // never reaches the digest.
            if (target != buffer)
                std::copy(blocks.begin(), blocks.begin() + want, buffer);
            return want;
        });
}

} // namespace neroapi

namespace neroapi
{

// A null `drive` selects the file at `path`; otherwise `path` is not used. The expectation has to
// carry the last block in `rest`, as FromSessionTag stores it, because that block is compared
// below.
VerifyOutcome BurnVerifier::VerifyWithList(burn::burn_drive* drive, const std::string& path,
                                           const VerifyExpectation& expected,
                                           const ChecksumList& list, ProgressReporter& report)
{
    const auto blocks = static_cast<std::uint32_t>(expected.bytes / 2048);
    std::unique_ptr<discread::BlockSource> source;
    if (drive)
    {
        burn::burn_drive_re_assess(drive, 0);
        source = std::make_unique<DriveBlocks>(drive, blocks);
    }
    else
    {
        std::string error;
        source = discread::OpenBlockFile(path, error);
        if (!source)
        {
            SetLastError("The verify cannot read '" + path + "': " + error);
            return VerifyOutcome::Unreadable;
        }
        if (source->Blocks() != blocks || expected.bytes % 2048 != 0)
        {
            SetLastError("The verify failed: the written file holds " +
                         std::to_string(source->Blocks()) + " blocks instead of " +
                         std::to_string(blocks));
            return VerifyOutcome::Unreadable;
        }
    }
    discread::DiscTree tree;
    std::string error;
    if (!discread::ReadTree(*source, tree, error))
    {
        SetLastError("The verify cannot read the written file system back: " + error);
        return VerifyOutcome::Unreadable;
    }
    // The session checksum is the one the write kept from the session tag (the tree's
    // own covers the blocks before the file checksums only).
    tree.hasSessionMd5 = true;
    tree.md5Start = 0;
    // The end is exclusive and counted in blocks: 18432 covered bytes give 9, which is blocks 0 to
    // 8 and leaves out the tag block.
    tree.md5End = static_cast<std::uint32_t>(expected.md5Bytes / 2048);
    tree.md5 = expected.md5;
    int lastTenth = -1;
    bool aborted = false;
    const discread::ScanResult scan = discread::ScanDisc(
        *source, tree, {},
        [&](std::uint64_t done, std::uint64_t total)
        {
            // A total of zero is shown as 100% and avoids a division by zero.
            const int tenth = total ? static_cast<int>(done * 10 / total) : 10;
            if (tenth != lastTenth)
            {
                lastTenth = tenth;
                report.Phase("Verifying the written data: " + std::to_string(tenth * 10) + "%");
            }
            // Kept outside the callback so that the code after the scan can tell an abort from a
            // finished scan.
            aborted = report.AbortRequested();
            return !aborted;
        });
    if (aborted)
        return VerifyOutcome::Aborted;
    // Comes before the comparisons, so that a read error is reported as such and not as differing
    // data.
    if (scan.unreadableBlocks > 0)
    {
        SetLastError("The verify cannot read block " + std::to_string(scan.firstUnreadable) +
                     " of the written data back");
        return VerifyOutcome::Unreadable;
    }
    // The session checksum stops before the tag block, so this block is read and compared on its
    // own.
    std::vector<char> last(2048);
    if (!source->Read(blocks - 1, 1, last.data(), error) ||
        expected.rest.compare(0, expected.rest.size(), last.data(), last.size()) != 0)
    {
        SetLastError("The verify failed: the last blocks read back differ from the blocks written");
        return VerifyOutcome::Differs;
    }
    // Keyed by path for the lookup below. The slots are pointed to, not copied, and a path listed
    // twice keeps its first slot.
    std::map<std::string, const ChecksumSlot*> digests;
    for (const auto& [listed, slot] : list.Lines())
        digests.emplace(listed, slot);
    std::size_t checked = 0;
    for (std::size_t i = 0; i < tree.files.size(); ++i)
    {
        const auto found = digests.find(tree.files[i].path);
        if (found == digests.end())
            continue; // the list itself, covered by the session checksum
        ++checked;
        // Results are paired with the tree's files by index. A slot that is not marked done has no
        // digest to rely on and counts as a difference.
        if (!found->second->done || scan.files[i].sha256 != found->second->digest)
        {
            SetLastError("The verify failed: '" + tree.files[i].path +
                         "' read back differs from the data written");
            return VerifyOutcome::Differs;
        }
    }
    // The loop above goes through the files found in the tree, so a listed file that is absent
    // there shows up only as a lower count: 5 listed and 4 checked means one is missing.
    if (checked != digests.size())
    {
        SetLastError("The verify failed: files of the checksum list are missing from the disc "
                     "read back");
        return VerifyOutcome::Differs;
    }
    // Tested after the files so that a damaged listed file is named in the message. What remains
    // for this test is data outside the listed files, such as directory records.
    if (!scan.sessionMatches)
    {
        SetLastError("The verify failed: the data read back differ from the data written");
        return VerifyOutcome::Differs;
    }
    return VerifyOutcome::Matches;
}

} // namespace neroapi
