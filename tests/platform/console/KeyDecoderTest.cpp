/*
 * Feeds scripted terminal bytes to KeyDecoder and compares the key values that come out. A special
 * key yields two values, KEY_EXTENDED and then its code, and the decoder keeps the second one
 * pending between calls. The table cases read until KEY_NONE, while the last test watches the
 * source's byte count to show that the pending value needs no read.
 */
#include "platform/console/KeyDecoder.h"

#include "platform/console/Console.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace
{

using namespace platform::console;

constexpr int GAP = -2; // the terminal sends nothing for longer than a sequence may take

// Bytes as a terminal sends them. A GAP makes a wait with a time limit come back empty;
// a wait without limit passes over it, as a person eventually types the next key.
class ScriptedBytes final : public KeyDecoder::ByteSource
{
public:
    explicit ScriptedBytes(std::vector<int> bytes) : m_bytes(bytes.begin(), bytes.end()) {}

    // A negative timeoutMs means no limit. A GAP is used up by the wait it ends: with 0x1b, GAP,
    // '[' a timed read after 0x1b gives -1 and the read after that gives '['. The end of the
    // script also gives -1, with or without a limit.
    int NextByte(int timeoutMs) override
    {
        while (!m_bytes.empty())
        {
            const int byte = m_bytes.front();
            m_bytes.pop_front();
            if (byte != GAP)
                return byte;
            if (timeoutMs >= 0)
                return -1;
        }
        return -1;
    }

    std::size_t Left() const { return m_bytes.size(); }

private:
    std::deque<int> m_bytes;
};

// Meant for text below 0x80. Where char is signed, a higher byte turns negative (0xe9 becomes -23,
// and 0xfe would equal GAP), so such bytes are listed as integers instead.
std::vector<int> Bytes(const std::string& text)
{
    return std::vector<int>(text.begin(), text.end());
}

struct DecodeCase
{
    const char* name;
    std::vector<int> bytes;
    std::vector<int> keys; // until KEY_NONE
};

// GoogleTest finds this by argument lookup and prints the case name in failures instead of the
// struct's raw bytes.
void PrintTo(const DecodeCase& test, std::ostream* out)
{
    *out << test.name;
}

class KeyDecoderTest : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(KeyDecoderTest, DecodesTheTerminalsBytes)
{
    const DecodeCase& test = GetParam();
    ScriptedBytes source(test.bytes);
    KeyDecoder decoder;
    std::vector<int> keys;
    // The limit of 32 ends the loop if KEY_NONE never comes; the longest case expects 10 values.
    for (int key = decoder.NextKey(source); key != KEY_NONE && keys.size() < 32;
         key = decoder.NextKey(source))
        keys.push_back(key);
    EXPECT_EQ(keys, test.keys);
    EXPECT_FALSE(decoder.HasPending());
}

// An escape followed by a pause or an unrelated key stays KEY_ESCAPE, but once '[' has arrived a
// sequence that breaks off is one unknown key. In "\x1b[6~x" everything up to '~' belongs to that
// key and 'x' stands alone. When adding cases, mind that a hex escape takes every hex digit after
// it: "\x1bC" would not be escape and 'C'. The names become test names, so they must be unique and
// free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Sequences, KeyDecoderTest,
    ::testing::Values(
        DecodeCase{"ReturnIsEnter", Bytes("\r"), {KEY_ENTER}},
        DecodeCase{"LineFeedIsEnter", Bytes("\n"), {KEY_ENTER}},
        DecodeCase{"PlainBytesPassUnchanged", Bytes("aZ "), {'a', 'Z', ' '}},
        DecodeCase{"HighByteIsAByte", {0xe9}, {0xe9}},
        DecodeCase{"RightArrow", Bytes("\x1b[C"), {KEY_EXTENDED, KEY_RIGHT}},
        DecodeCase{"LeftArrow", Bytes("\x1b[D"), {KEY_EXTENDED, KEY_LEFT}},
        DecodeCase{"RightArrowApplicationMode", Bytes("\x1bOC"), {KEY_EXTENDED, KEY_RIGHT}},
        DecodeCase{"LeftArrowApplicationMode", Bytes("\x1bOD"), {KEY_EXTENDED, KEY_LEFT}},
        DecodeCase{
            "UpAndDown", Bytes("\x1b[A\x1b[B"), {KEY_EXTENDED, KEY_UP, KEY_EXTENDED, KEY_DOWN}},
        DecodeCase{"HomeAndEndBothForms",
                   Bytes("\x1b[H\x1b[F\x1b[1~\x1b[4~\x1bOH"),
                   {KEY_EXTENDED, KEY_HOME, KEY_EXTENDED, KEY_END, KEY_EXTENDED, KEY_HOME,
                    KEY_EXTENDED, KEY_END, KEY_EXTENDED, KEY_HOME}},
        DecodeCase{"ModifiedArrowIsStillTheArrow", Bytes("\x1b[1;5C"), {KEY_EXTENDED, KEY_RIGHT}},
        DecodeCase{
            "OtherSequenceIsOneUnknownKey", Bytes("\x1b[6~x"), {KEY_EXTENDED, KEY_UNKNOWN, 'x'}},
        DecodeCase{"LoneEscapeAtEndOfInput", Bytes("\x1b"), {KEY_ESCAPE}},
        DecodeCase{"LoneEscapeBeforeALaterKey", {0x1b, GAP, '[', 'C'}, {KEY_ESCAPE, '[', 'C'}},
        DecodeCase{"EscapeThenAKeyKeepsBoth", Bytes("\x1bq"), {KEY_ESCAPE, 'q'}},
        DecodeCase{"EscapeThenReturnKeepsEnter", Bytes("\x1b\r"), {KEY_ESCAPE, KEY_ENTER}},
        DecodeCase{"TwoEscapes", {0x1b, 0x1b, GAP}, {KEY_ESCAPE, KEY_ESCAPE}},
        DecodeCase{"BrokenSequenceIsUnknown",
                   {0x1b, '[', '1', GAP, 'x'},
                   {KEY_EXTENDED, KEY_UNKNOWN, 'x'}},
        DecodeCase{
            "ArrowsInARow",
            Bytes("\x1b[C\x1b[C\x1b[D\r"),
            {KEY_EXTENDED, KEY_RIGHT, KEY_EXTENDED, KEY_RIGHT, KEY_EXTENDED, KEY_LEFT, KEY_ENTER}},
        DecodeCase{"NothingIsNoKey", {}, {}}),
    [](const ::testing::TestParamInfo<DecodeCase>& param)
    { return std::string(param.param.name); });

TEST(KeyDecoderPending, SecondValueIsAnsweredWithoutReading)
{
    ScriptedBytes source(Bytes("\x1b[Dz"));
    KeyDecoder decoder;
    EXPECT_EQ(decoder.NextKey(source), KEY_EXTENDED);
    EXPECT_TRUE(decoder.HasPending());
    // An unchanged count across the next call shows that KEY_LEFT came from the decoder's own
    // state.
    const std::size_t left = source.Left();
    EXPECT_EQ(decoder.NextKey(source), KEY_LEFT);
    EXPECT_EQ(source.Left(), left);
    EXPECT_FALSE(decoder.HasPending());
    EXPECT_EQ(decoder.NextKey(source), 'z');
}

} // namespace
