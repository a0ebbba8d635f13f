/*
 * Turns audio tracks into libburn sources that deliver CD sample bytes on demand, from a file or
 * from the caller's read function. Open checks each track, finds its samples, wraps them in a
 * source and adds a plan and a sector count; libburn later pulls the bytes through AudioRead. Once
 * NewSource succeeds, the source owns the AudioSource and its file descriptor. If Open fails part
 * of the way, the tracks already added stay in m_tracks and are released by the destructor.
 */
#include "platform/neroapi/internal/BurnAudioTracks.h"

#include "platform/neroapi/internal/ErrorConversion.h"
#include "platform/neroapi/internal/ErrorLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace neroapi
{
namespace
{

// One audio sector holds 588 stereo samples of 4 bytes, 1/75 of a second.
constexpr std::int64_t kSector = 2352;

// A byte range of a file, or the caller's read function, as a libburn source.
struct AudioSource
{
    // Stays -1 for a callback track, which tells AudioFree that there is nothing to close.
    int fd = -1;
    std::int64_t left = 0; // bytes still to deliver
    // The full length reported to libburn; unlike left, it does not shrink while reading.
    std::int64_t size = 0;
    // When set, it is used instead of fd.
    NeroAudioReadFn read = nullptr;
    void* readData = nullptr;
};

// Keeps reading until the buffer is full or the range is used up, because one read may return less
// than asked and libburn expects full buffers before the end. left also stops it at the end of a
// WAV file's samples, so chunks behind them are not played: with 1000 bytes left and a buffer of
// 2352, it asks for 1000. A negative result from either kind of source fails the call, even if
// some bytes were already read.
int AudioRead(burn::burn_source* source, unsigned char* buffer, int size)
{
    auto* audio = static_cast<AudioSource*>(source->data);
    int done = 0;
    while (done < size && audio->left > 0)
    {
        const auto want =
            static_cast<std::uint32_t>(std::min<std::int64_t>(size - done, audio->left));
        std::int64_t got = 0;
        if (audio->read)
            got = audio->read(audio->readData, buffer + done, want);
        else
        {
            const ssize_t n = ::read(audio->fd, buffer + done, want);
            if (n < 0 && errno == EINTR)
                continue;
            got = n;
        }
        if (got < 0)
            return -1;
        if (got == 0)
            break; // shorter than announced: libburn pads the track with silence
        done += static_cast<int>(got);
        audio->left -= got;
    }
    return done;
}

off_t AudioSize(burn::burn_source* source)
{
    return static_cast<off_t>(static_cast<AudioSource*>(source->data)->size);
}

// Takes no new size: AudioSize goes on reporting the length that Open set.
int AudioSetSize(burn::burn_source* /*source*/, off_t /*size*/)
{
    return 0;
}

// Releases only the AudioSource and its file; the burn_source around it is freed by libburn.
void AudioFree(burn::burn_source* source)
{
    auto* audio = static_cast<AudioSource*>(source->data);
    if (audio->fd >= 0)
        ::close(audio->fd);
    delete audio;
}

// Uses calloc because libburn releases the structure with free, and because the zeroed read member
// tells libburn to use version and read_xt instead. On null the caller still owns audio.
burn::burn_source* NewSource(AudioSource* audio)
{
    auto* source = static_cast<burn::burn_source*>(std::calloc(1, sizeof(burn::burn_source)));
    if (!source)
        return nullptr;
    // This one reference belongs to the track plan and is given back in the destructor.
    source->refcount = 1;
    source->version = 1;
    source->read_xt = AudioRead;
    source->get_size = AudioSize;
    source->set_size = AudioSetSize;
    source->free_data = AudioFree;
    source->data = audio;
    return source;
}

// The bytes 44 AC 00 00 (hex) give 44100. The highest byte is made unsigned before the shift, so a
// value from 0x80 up does not run into the sign bit.
std::uint32_t Little32(const unsigned char* bytes)
{
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
           (static_cast<std::uint32_t>(bytes[3]) << 24);
}

std::uint16_t Little16(const unsigned char* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

// Finds the sample data of a WAV file of CD audio. False with the last error set.
bool FindWaveData(int fd, const std::string& path, std::int64_t& offset, std::int64_t& size)
{
    unsigned char header[12];
    if (::pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
        std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
    {
        SetLastError("The audio file '" + path + "' is not a WAV file");
        return false;
    }
    bool formatOk = false;
    // The chunks start behind the 12-byte RIFF header, each with a 4-byte name and a 4-byte
    // length.
    std::int64_t position = 12;
    for (;;)
    {
        unsigned char chunk[8];
        // Coming to the end of the file here means that no data chunk was found.
        if (::pread(fd, chunk, sizeof chunk, position) != static_cast<ssize_t>(sizeof chunk))
        {
            SetLastError("The WAV file '" + path + "' holds no sample data");
            return false;
        }
        const std::uint32_t length = Little32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0)
        {
            unsigned char format[16];
            if (length < sizeof format || ::pread(fd, format, sizeof format, position + 8) !=
                                              static_cast<ssize_t>(sizeof format))
                break;
            // Format 1 is plain PCM; the other fields are the channels at offset 2, the sample
            // rate at 4 and the bits per sample at 14.
            formatOk = Little16(format) == 1 && Little16(format + 2) == 2 &&
                       Little32(format + 4) == 44100 && Little16(format + 14) == 16;
            if (!formatOk)
            {
                SetLastError("The WAV file '" + path +
                             "' is not CD audio (16-bit stereo PCM at 44.1 kHz)");
                return false;
            }
        }
        else if (std::memcmp(chunk, "data", 4) == 0)
        {
            // The format must come before the data, otherwise the samples would be accepted
            // unchecked.
            if (!formatOk)
                break;
            offset = position + 8;
            // This is the length the chunk announces; Open cuts it to what the file really holds.
            size = length;
            return true;
        }
        // Chunks are padded to an even length: one of 5 bytes at position 12 is followed by the
        // next at 12 + 8 + 5 + 1 = 26.
        position += 8 + length + (length & 1);
    }
    SetLastError("The WAV file '" + path + "' is not CD audio (no format before its data)");
    return false;
}

// Changes only ASCII letters, so the extension check does not depend on the locale.
std::string Lowercase(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

// Drops one reference per track; AudioFree closes the file when the last one goes, so a source
// that libburn still holds stays usable.
BurnAudioTracks::~BurnAudioTracks()
{
    for (const BurnTrackPlan& track : m_tracks)
        burn::burn_source_free(track.source);
}

// Adds to m_tracks and m_sectors without clearing them, so a second call would append. refusal is
// meaningful only when the result is false; it differs from the general failure code only for an
// unsupported file type.
bool BurnAudioTracks::Open(const NeroWriteCD& cd, std::int32_t& refusal)
{
    refusal = NEROAPI_BURN_FAILED;
    const NeroAudioTrack* tracks = &cd.tracks[0];
    for (std::uint32_t i = 0; i < cd.trackCount; ++i)
    {
        const NeroAudioTrack& track = tracks[i];
        auto* audio = new AudioSource;
        if (track.sourceKind == NERO_AUDIO_SOURCE_CALLBACK)
        {
            if (!track.read)
            {
                delete audio;
                SetLastError("Audio track " + std::to_string(i + 1) + " has no read function");
                return false;
            }
            audio->read = track.read;
            audio->readData = track.readData;
            audio->size = static_cast<std::int64_t>(track.lengthBytes);
        }
        else
        {
            // strnlen stops at the end of the field, so a path that fills it without a terminator
            // is not read beyond it.
            const std::string path(track.sourcePath,
                                   strnlen(track.sourcePath, sizeof track.sourcePath));
            const auto dot = path.find_last_of('.');
            const std::string extension =
                dot == std::string::npos ? "" : Lowercase(path.substr(dot));
            if (extension != ".wav" && extension != ".pcm" && extension != ".raw")
            {
                delete audio;
                refusal = NEROAPI_BURN_FUNCTION_NOT_ALLOWED;
                SetLastError("The audio file '" + path +
                             "' cannot be written: only WAV files of CD audio and raw PCM files "
                             "are supported (no decoder for other formats)");
                return false;
            }
            audio->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat info
            {
            };
            if (audio->fd < 0 || ::fstat(audio->fd, &info) != 0)
            {
                ReportSystemError("The audio file '" + path + "' cannot be read", errno);
                if (audio->fd >= 0)
                    ::close(audio->fd);
                delete audio;
                return false;
            }
            // A raw file is samples from its first byte to its last; only a WAV file changes these
            // two values.
            std::int64_t offset = 0;
            std::int64_t size = info.st_size;
            if (extension == ".wav" && !FindWaveData(audio->fd, path, offset, size))
            {
                ::close(audio->fd);
                delete audio;
                return false;
            }
            // A header may announce more than is there: with samples at offset 44 in a file of
            // 500044 bytes, at most 500000 are used. The seek that follows is needed because
            // FindWaveData reads with pread, which does not move the file position, while
            // AudioRead continues from it.
            size = std::min<std::int64_t>(size, info.st_size - offset);
            ::lseek(audio->fd, static_cast<off_t>(offset), SEEK_SET);
            audio->size = size;
        }
        audio->left = audio->size;
        burn::burn_source* source = NewSource(audio);
        if (!source)
        {
            // Without a source there is no owner yet, so the file and the AudioSource are released
            // by hand.
            if (audio->fd >= 0)
                ::close(audio->fd);
            delete audio;
            SetLastError("Out of memory while preparing the audio tracks");
            return false;
        }
        BurnTrackPlan plan;
        plan.source = source;
        plan.mode = BURN_AUDIO;
        // The first track's pause (150 sectors) is the disc's lead-in gap, which libburn
        // writes by itself; later tracks get the pause they ask for.
        plan.pauseBlocks = i == 0 ? 0 : static_cast<int>(track.pauseBlocks);
        m_tracks.push_back(plan);
        // A partly filled last sector counts as a whole one: 1000000 bytes take 426 sectors, and
        // 576 with the first track's 150. That gap is counted here although the plan's pause is 0,
        // because it still takes up room on the disc.
        m_sectors += (audio->size + kSector - 1) / kSector + (i == 0 ? 150 : track.pauseBlocks);
    }
    return true;
}

} // namespace neroapi
