#include "platform/console/KeyDecoder.h"

#include "platform/console/Console.h"

namespace platform::console
{

int KeyDecoder::NextKey(ByteSource& source)
{
    if (m_iPending >= 0)
    {
        const int key = m_iPending;
        m_iPending = -1;
        return key;
    }
    const int byte = source.NextByte(-1);
    if (byte < 0)
        return KEY_NONE;
    // The terminal turns Return into a line feed unless told otherwise; both are Enter.
    if (byte == '\r' || byte == '\n')
        return KEY_ENTER;
    if (byte != 0x1b)
        return byte;

    const int next = source.NextByte(SEQUENCE_TIMEOUT_MS);
    if (next < 0)
        return KEY_ESCAPE;
    if (next != '[' && next != 'O')
    {
        // Escape and then some other key (or Alt with a key): both keys count, so the
        // second one is kept for the next call instead of being lost.
        m_iPending = next == '\r' || next == '\n' ? KEY_ENTER : next;
        return KEY_ESCAPE;
    }
    m_iPending = DecodeSequence(source);
    return KEY_EXTENDED;
}

int KeyDecoder::DecodeSequence(ByteSource& source)
{
    // A control sequence: parameter and intermediate bytes (0x20..0x3f), then one final
    // byte (0x40..0x7e). Only the first parameter number matters for the "~" keys.
    int parameter = 0;
    bool inFirstParameter = true;
    for (;;)
    {
        const int byte = source.NextByte(SEQUENCE_TIMEOUT_MS);
        if (byte < 0)
            return KEY_UNKNOWN;
        if (byte >= '0' && byte <= '9' && inFirstParameter)
        {
            parameter = parameter * 10 + (byte - '0');
            if (parameter > 1000)
                parameter = 1000;
            continue;
        }
        if (byte >= 0x20 && byte <= 0x3f)
        {
            inFirstParameter = false;
            continue;
        }
        switch (byte)
        {
        case 'D':
            return KEY_LEFT;
        case 'C':
            return KEY_RIGHT;
        case 'A':
            return KEY_UP;
        case 'B':
            return KEY_DOWN;
        case 'H':
            return KEY_HOME;
        case 'F':
            return KEY_END;
        case '~':
            if (parameter == 1 || parameter == 7)
                return KEY_HOME;
            if (parameter == 4 || parameter == 8)
                return KEY_END;
            return KEY_UNKNOWN;
        default:
            return KEY_UNKNOWN;
        }
    }
}

} // namespace platform::console
