/*
 * Answers each question about the console with a fixed value and touches no descriptor; ReadLine
 * also empties the buffer when it has room.
 */
#include "platform/console/NoConsole.h"

namespace platform::console
{

bool NoConsole::IsInputTerminal()
{
    return false;
}

bool NoConsole::IsOutputTerminal()
{
    return false;
}

int NoConsole::OutputRows()
{
    return 0;
}

int NoConsole::ReadKey()
{
    return KEY_NONE;
}

bool NoConsole::ReadLine(char* buffer, std::size_t size)
{
    if (buffer != nullptr && size > 0)
        buffer[0] = '\0';
    return false;
}

} // namespace platform::console
