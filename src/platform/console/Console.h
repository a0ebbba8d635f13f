// The engine's console: whether standard input and output are terminals, the
// terminal's height, unechoed key reading and line reading. The real console is the
// controlling terminal on standard input and output; tests put a scripted console in
// its place with SetConsole.
#pragma once

#include <cstddef>

namespace platform::console
{

// Key values as ReadKey returns them.
inline constexpr int KEY_NONE = -1;      // no key can be read (no terminal, end of input, signal)
inline constexpr int KEY_ENTER = 13;     // Return or Enter
inline constexpr int KEY_ESCAPE = 27;    // a lone Escape
inline constexpr int KEY_EXTENDED = 224; // prefix of a two-call key; the second call gives:
inline constexpr int KEY_LEFT = 75;
inline constexpr int KEY_RIGHT = 77;
inline constexpr int KEY_UP = 72;
inline constexpr int KEY_DOWN = 80;
inline constexpr int KEY_HOME = 71;
inline constexpr int KEY_END = 79;
inline constexpr int KEY_UNKNOWN = 0; // an escape sequence of a key not listed above

// What the engine needs of a console. Every member is called on the engine's thread
// only (runs never overlap); none is safe to call from a signal handler.
class Console
{
public:
    virtual ~Console() = default;

    // True when standard input is a terminal, so that a person can type keys.
    virtual bool IsInputTerminal() = 0;
    // True when standard output is a terminal.
    virtual bool IsOutputTerminal() = 0;
    // The height of the terminal of standard output in rows; 0 when standard output is
    // not a terminal or its size is unknown.
    virtual int OutputRows() = 0;
    // Reads one key without echo and answers it: a byte value (0..255), KEY_ENTER for
    // Return, KEY_ESCAPE for a lone Escape, or KEY_EXTENDED followed, at the next call,
    // by KEY_LEFT / KEY_RIGHT / KEY_UP / KEY_DOWN / KEY_HOME / KEY_END / KEY_UNKNOWN for
    // the keys that send escape sequences. Blocks until a key is typed. Answers
    // KEY_NONE at once when standard input is not a terminal, and KEY_NONE at end of
    // input, on a read error or when a signal interrupts the wait. The terminal's mode
    // is restored before it returns, and also when a signal ends the process while it
    // waits.
    virtual int ReadKey() = 0;
    // Reads one line of at most size - 1 bytes from standard input into buffer (size
    // >= 2), always terminated with a NUL, the line break kept when it fitted. A longer
    // line is cut at a character boundary and the rest of that line is discarded.
    // Answers false, with buffer holding an empty text, when standard input is not a
    // terminal, at end of input or on an error; never waits on a non-terminal.
    virtual bool ReadLine(char* buffer, std::size_t size) = 0;
};

// The console in use: the real terminal unless a test set another. Engine thread only.
Console& CurrentConsole();

// Tests: puts console in place of the real one (nullptr: the real one again) and
// answers the previous one. The caller keeps ownership and keeps it alive while set.
Console* SetConsole(Console* console);

// Shorthands for CurrentConsole().Member().
inline bool IsInputTerminal()
{
    return CurrentConsole().IsInputTerminal();
}
inline bool IsOutputTerminal()
{
    return CurrentConsole().IsOutputTerminal();
}
inline int OutputRows()
{
    return CurrentConsole().OutputRows();
}
inline int ReadKey()
{
    return CurrentConsole().ReadKey();
}
inline bool ReadLine(char* buffer, std::size_t size)
{
    return CurrentConsole().ReadLine(buffer, size);
}

} // namespace platform::console
