// The rules behind the drive list: letters by device number and the media mask.
#include "platform/neroapi/internal/DriveLetters.h"
#include "platform/neroapi/internal/MediaFilter.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using neroapi::DriveLetterFor;
using neroapi::DriveServesMask;

// The letter is 'D' plus the device number, and one more from 'V' on. sr17 gives 'U', sr18 would
// give 'V' and so becomes 'W', sr21 gives 'Z', and from sr22 on no letter is left.
TEST(DriveLetterTest, LettersFollowTheDeviceNumberAndSkipTheVirtualRecorder)
{
    struct Row
    {
        const char* address;
        char letter;
    };
    // A result of 0 means no letter. It also answers addresses without a number, with text after
    // the number, or of another kind of device, so "/dev/sr1x" must not be read as sr1.
    const Row rows[] = {
        {"/dev/sr0", 'D'},  {"/dev/sr1", 'E'}, {"/dev/sr17", 'U'},  {"/dev/sr18", 'W'},
        {"/dev/sr21", 'Z'}, {"/dev/sr22", 0},  {"/dev/sr", 0},      {"/dev/sr1x", 0},
        {"/dev/sr100", 0},  {"/dev/sg0", 0},   {"stdio:/tmp/x", 0}, {"", 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.address);
        EXPECT_EQ(DriveLetterFor(row.address), row.letter);
    }
}

TEST(MediaMaskTest, AMaskSelectsDrivesThatWriteOneOfItsMedia)
{
    struct Row
    {
        const char* name;
        // The media the drive can write, in the same bits as the mask.
        std::uint32_t writes;
        std::uint32_t mask;
        bool served;
    };
    // Mask 0 accepts even a drive that writes nothing, while any other mask needs a medium in
    // common. MEDIA_CD covers both CD-R and CD-RW, but a drive with just one of these does not
    // serve the other. MEDIA_NO_CDR alone does not select a CD writer.
    const Row rows[] = {
        {"any drive for mask 0", 0, 0, true},
        {"CD writer, CD", MEDIA_CD, MEDIA_CD, true},
        {"CD writer, CD-R", MEDIA_CD, MEDIA_CDR, true},
        {"CD writer, CD-RW", MEDIA_CD, MEDIA_CDRW, true},
        {"CD-R only writer, CD-RW", MEDIA_CDR, MEDIA_CDRW, false},
        {"CD-R only writer, CD-R", MEDIA_CDR, MEDIA_CDR, true},
        {"CD-RW only writer, CD-R", MEDIA_CDRW, MEDIA_CDR, false},
        {"CD writer, any DVD", MEDIA_CD, MEDIA_DVD_ANY, false},
        {"DVD+ writer, any DVD", MEDIA_DVD_P, MEDIA_DVD_ANY, true},
        {"DVD- writer, DVD+R", MEDIA_DVD_M, MEDIA_DVD_P_R, false},
        {"DVD-R writer, DVD-RW", MEDIA_DVD_M_R, MEDIA_DVD_M_RW, false},
        {"DVD-RAM writer, DVD-RAM", MEDIA_DVD_RAM, MEDIA_DVD_RAM, true},
        {"CD writer, only the not-CD-R bit", MEDIA_CD, MEDIA_NO_CDR, false},
        {"CD and DVD writer, DVD-R", MEDIA_CD | MEDIA_DVD_M, MEDIA_DVD_M_R, true},
        {"writer of nothing, CD", 0, MEDIA_CD, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DriveServesMask(row.writes, row.mask), row.served);
    }
}

} // namespace
