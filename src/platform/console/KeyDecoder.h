// Turns the bytes a terminal sends for one key into the console's key values: Return
// and line feed into KEY_ENTER, the escape sequences of the arrow, Home and End keys
// into KEY_EXTENDED and a second value, a lone Escape into KEY_ESCAPE.
#pragma once

namespace platform::console
{

class KeyDecoder
{
public:
    // Where the bytes come from. NextByte waits at most timeoutMs milliseconds (-1:
    // without limit) and answers the byte (0..255), or -1 when none came in time, at
    // end of input, on an error or when a signal interrupted the wait.
    class ByteSource
    {
    public:
        virtual ~ByteSource() = default;
        virtual int NextByte(int timeoutMs) = 0;
    };

    // How long the rest of an escape sequence may take after its Escape byte; a
    // person cannot type a second key that fast, a terminal sends the sequence at once.
    static constexpr int SEQUENCE_TIMEOUT_MS = 50;

    // True when a value of the last key is still to be answered (the second value of an
    // extended key, or the byte that followed a lone Escape); NextKey then answers it
    // without reading.
    bool HasPending() const { return m_iPending >= 0; }

    // The next key value (see Console::ReadKey), or KEY_NONE when no byte came.
    int NextKey(ByteSource& source);

private:
    int DecodeSequence(ByteSource& source);

    int m_iPending = -1;
};

} // namespace platform::console
