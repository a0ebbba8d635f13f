// Audio formats, the audio configuration items, and digital audio extraction.
#include "platform/neroapi/NeroApi.h"

#include "platform/neroapi/internal/Allocation.h"
#include "platform/neroapi/internal/ErrorConversion.h"
#include "platform/neroapi/internal/ErrorLog.h"
#include "platform/neroapi/internal/FileCommit.h"
#include "platform/neroapi/internal/NeroDevice.h"
#include "platform/neroapi/internal/Session.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

using namespace neroapi;

namespace
{

// Literal text pairs behind NeroAudioGetFormatInfo, which copies them into the fixed-size fields
// of the list it returns, so callers get no pointer into this table.
struct FormatEntry
{
    const char* extension;
    const char* description;
};

// What audio tracks take, and what an extraction writes.
constexpr std::array<FormatEntry, 2> kFormats = {{
    {"wav", "WAV audio, 16-bit stereo PCM at 44.1 kHz"},
    {"pcm", "Raw PCM, 16-bit little-endian stereo at 44.1 kHz, 2352 bytes a block"},
}};

// One CD audio sector: 588 stereo frames of 4 bytes, 588 * 4 = 2352.
constexpr std::uint32_t kAudioBlockBytes = 2352;
// Sets the read buffer to 24 * 2352 = 56448 bytes and also how often NeroDAE checks for an abort:
// once for each 24 blocks, about a third of a second of audio.
constexpr std::uint32_t kBlocksPerRead = 24;

// Alone decides whether NeroDAE writes a header; a target with another ending gets raw PCM. Case
// is ignored, so "TRACK.WAV" counts, and the length test keeps the pointer arithmetic inside the
// string.
bool EndsWithWav(const std::string& path)
{
    return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".wav") == 0;
}

// Shifts the lowest byte out first, so the result does not depend on the host's byte order: 44100
// (0xAC44) in 4 bytes becomes 44 AC 00 00. `bytes` must not exceed 4, the width of the value.
void PutLittleEndian(std::vector<unsigned char>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// The 44-byte header of a WAV file holding `dataBytes` of CD audio.
std::vector<unsigned char> WavHeader(std::uint32_t dataBytes)
{
    std::vector<unsigned char> header;
    header.reserve(44);
    // Takes exactly four characters and drops the terminator, which is why "fmt " carries a
    // trailing blank.
    auto text = [&](const char* four) { header.insert(header.end(), four, four + 4); };
    text("RIFF");
    // The RIFF size counts what follows this field: the 44 header bytes less the first 8, plus the
    // data. One block gives 36 + 2352 = 2388.
    PutLittleEndian(header, 36 + dataBytes, 4);
    text("WAVE");
    text("fmt ");
    // Length of the format chunk's body, the six fields that follow: 2 + 2 + 4 + 4 + 2 + 2 = 16.
    PutLittleEndian(header, 16, 4);
    PutLittleEndian(header, 1, 2);         // PCM
    PutLittleEndian(header, 2, 2);         // stereo
    PutLittleEndian(header, 44100, 4);     // samples a second
    PutLittleEndian(header, 44100 * 4, 4); // bytes a second
    PutLittleEndian(header, 4, 2);         // bytes a frame
    PutLittleEndian(header, 16, 2);        // bits a sample
    text("data");
    PutLittleEndian(header, dataBytes, 4);
    return header;
}

// The caller's callback is asked first; a missing callback, or one that returns zero, leaves the
// decision to IdleAbortRequested. `progress` may be null.
bool Aborted(NeroProgress* progress)
{
    if (progress && progress->abortedCallback && progress->abortedCallback(progress->userData))
        return true;
    return IdleAbortRequested();
}

} // namespace

NEROAPI_EXPORT NeroAudioFormatList* NeroAudioGetFormatInfo()
{
    // The list and its entries share one block: the bytes before `formats`, then one
    // NeroAudioFormat for each row of kFormats.
    const std::size_t size =
        offsetof(NeroAudioFormatList, formats) + kFormats.size() * sizeof(NeroAudioFormat);
    auto* list = static_cast<NeroAudioFormatList*>(AllocateZeroed(size));
    if (!list)
        return nullptr;
    list->count = static_cast<std::uint32_t>(kFormats.size());
    for (std::size_t i = 0; i < kFormats.size(); ++i)
    {
        NeroAudioFormat& format = list->formats[i];
        CopyToField(format.extension, sizeof format.extension, kFormats[i].extension);
        CopyToField(format.description, sizeof format.description, kFormats[i].description);
        format.canRead = 1;
        format.canWrite = 1;
    }
    return list;
}

// Fails for each type with a message and a null result, so callers must be ready to go on without
// an item.
NEROAPI_EXPORT NeroAudioItem* NeroAudioCreateTargetItem(std::int32_t type)
{
    SetLastError("The recording library has no audio configuration targets (type " +
                 std::to_string(type) + " asked): no audio configuration targets");
    return nullptr;
}

NEROAPI_EXPORT NEROAPI_BOOL NeroAudioGUIConfigure(NeroAudioItem* /*item*/, void* /*reserved*/)
{
    return 0;
}

// free accepts null, so the result of NeroAudioCreateTargetItem can be passed here unchecked.
NEROAPI_EXPORT void NeroAudioCloseItem(NeroAudioItem* item)
{
    std::free(item);
}

// Returns 0 on success and 1 on failure. The audio goes to a temporary file beside the target, and
// CommitTempFile puts it in place as the last step, so a failed or aborted read leaves no
// half-written target.
NEROAPI_EXPORT std::int32_t NeroDAE(NeroDeviceHandle device, std::uint32_t startBlock,
                                    std::uint32_t lengthBlocks, const char* targetPath,
                                    std::uint32_t speedKBs, NeroProgress* progress)
{
    if (!device)
    {
        SetLastError("Cannot read audio: no drive is open");
        return 1;
    }
    const std::string name = device->record.deviceName;
    if (device->kind != DriveKind::Optical)
    {
        SetLastError("Cannot read audio from the " + name + ": it holds data discs only");
        return 1;
    }
    if (!device->drive)
    {
        SetLastError("Cannot read audio: the drive " + name + " is not open");
        return 1;
    }
    if (!targetPath || !*targetPath)
    {
        SetLastError("Cannot read audio: no target file was given");
        return 1;
    }
    // The upper limit keeps the byte count, and the header's 36 + dataBytes, within 32 bits: at
    // most 1826027 blocks, or 4294815504 bytes.
    if (lengthBlocks == 0 || lengthBlocks > 0xFFFFFFFFu / kAudioBlockBytes - 64)
    {
        SetLastError("Cannot read audio: the track length " + std::to_string(lengthBlocks) +
                     " blocks is not possible");
        return 1;
    }
    const std::string target = targetPath;
    const std::string temp = CreateTempBeside(target);
    if (temp.empty())
        return 1;
    FILE* file = std::fopen(temp.c_str(), "wb");
    if (!file)
    {
        ReportSystemError("Cannot write " + target, errno);
        DiscardTempFile(temp);
        return 1;
    }
    // Cleans up and yields the return code for failures while `file` is open; after the final
    // fclose it must not be used, as it would close the file twice. Callers build `why` first, so
    // strerror still sees the errno of the failed write.
    auto fail = [&](const std::string& why)
    {
        std::fclose(file);
        DiscardTempFile(temp);
        SetLastError(why);
        return 1;
    };

    const std::uint32_t dataBytes = lengthBlocks * kAudioBlockBytes;
    if (EndsWithWav(target))
    {
        // The length is known before the first read, so the header goes out complete and needs no
        // later patching.
        const std::vector<unsigned char> header = WavHeader(dataBytes);
        if (std::fwrite(header.data(), 1, header.size(), file) != header.size())
            return fail("Cannot write " + target + ": " + std::strerror(errno));
    }
    // Zero leaves the drive's speed setting untouched. Otherwise 1200 KB/s, which is 8x, becomes
    // 1200 * 176.4 / 150 = 1411 after rounding.
    if (speedKBs > 0)
    {
        // libburn counts 176.4 kB/s per CD speed, the interface 150 KB/s.
        const int kBs = static_cast<int>(std::lround(speedKBs * 176.4 / 150.0));
        burn::burn_drive_set_speed(device->drive, kBs, 0);
    }

    std::vector<char> buffer(kBlocksPerRead * kAudioBlockBytes);
    std::uint32_t done = 0;
    // No real percentage equals 101, so the first chunk is reported even when it comes to 0
    // percent.
    std::uint32_t lastPercent = 101;
    while (done < lengthBlocks)
    {
        if (Aborted(progress))
            return fail("Reading audio from the drive " + name + " was aborted");
        // The last read may be shorter: 50 blocks are read as 24, 24 and 2.
        const std::uint32_t blocks = std::min(kBlocksPerRead, lengthBlocks - done);
        off_t count = 0;
        const int result =
            burn::burn_read_audio(device->drive, static_cast<int>(startBlock + done), buffer.data(),
                                  static_cast<off_t>(blocks) * kAudioBlockBytes, &count, 0);
        if (result != 1)
        {
            // Repeats the cleanup of `fail` by hand because the message has to go through
            // ReportBurnError with libburn's result code.
            std::fclose(file);
            DiscardTempFile(temp);
            ReportBurnError("Reading audio from the drive " + name + " failed at block " +
                                std::to_string(startBlock + done),
                            "burn_read_audio", result);
            return 1;
        }
        const std::size_t bytes = static_cast<std::size_t>(blocks) * kAudioBlockBytes;
        if (std::fwrite(buffer.data(), 1, bytes, file) != bytes)
            return fail("Cannot write " + target + ": " + std::strerror(errno));
        done += blocks;
        const auto percent = static_cast<std::uint32_t>(std::uint64_t{done} * 100 / lengthBlocks);
        if (percent != lastPercent && progress && progress->progressCallback)
        {
            // The callback runs when the whole percentage changes, not for each chunk. A nonzero
            // answer aborts, even at 100 percent, and the temporary file is discarded.
            lastPercent = percent;
            if (progress->progressCallback(progress->userData, percent))
                return fail("Reading audio from the drive " + name + " was aborted");
        }
    }
    // fclose flushes what is still buffered, so a full disk may show up here first. It has to
    // succeed before the commit, or a truncated file could replace the target.
    if (std::fclose(file) != 0)
    {
        ReportSystemError("Cannot write " + target, errno);
        DiscardTempFile(temp);
        return 1;
    }
    CollectBurnMessages();
    return CommitTempFile(temp, target) ? 0 : 1;
}
