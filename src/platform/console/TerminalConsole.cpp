/*
 * Talks to standard input and output through their descriptors, and checks for a terminal before
 * reading so that a pipe or file cannot block the caller. ReadKey switches off line editing and
 * echo, lets the key decoder pull bytes through DescriptorBytes and then puts the saved mode back.
 * ReadLine leaves the mode alone and gathers the line itself.
 */
#include "platform/console/TerminalConsole.h"

#include "platform/console/SignalDispatch.h"

#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform::console
{
namespace
{

class DescriptorBytes final : public KeyDecoder::ByteSource
{
public:
    explicit DescriptorBytes(int fd) : m_fd(fd) {}

    int NextByte(int timeoutMs) override
    {
        pollfd waiting{m_fd, POLLIN, 0};
        // poll is never restarted after a signal handler, so an interrupt ends the wait.
        if (poll(&waiting, 1, timeoutMs) <= 0)
            return -1;
        unsigned char byte = 0;
        // End of input also makes poll report the descriptor ready; read then gives 0 and the
        // answer is -1.
        if (read(m_fd, &byte, 1) != 1)
            return -1;
        return byte;
    }

private:
    int m_fd;
};

// The length of text without a multi-byte character cut off at its end.
std::size_t WholeCharacters(const char* text, std::size_t length)
{
    // Steps back over UTF-8 continuation bytes to the lead byte, which announces how many bytes
    // the character needs.
    std::size_t start = length;
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xc0) == 0x80)
        --start;
    if (start == 0)
        return length;
    const auto lead = static_cast<unsigned char>(text[start - 1]);
    std::size_t needed = 1;
    if ((lead & 0xe0) == 0xc0)
        needed = 2;
    else if ((lead & 0xf0) == 0xe0)
        needed = 3;
    else if ((lead & 0xf8) == 0xf0)
        needed = 4;
    // For the bytes 61 E2 82, start is 2 and the lead E2 needs 3 bytes, but only 2 are there, so 1
    // is returned.
    return length - (start - 1) >= needed ? length : start - 1;
}

} // namespace

bool TerminalConsole::IsInputTerminal()
{
    return isatty(STDIN_FILENO) == 1;
}

bool TerminalConsole::IsOutputTerminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

int TerminalConsole::OutputRows()
{
    winsize size{};
    if (isatty(STDOUT_FILENO) != 1 || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_row;
}

int TerminalConsole::ReadKey()
{
    if (!IsInputTerminal())
        return KEY_NONE;
    DescriptorBytes bytes(STDIN_FILENO);
    // The second value of the last key is already in the decoder, so neither a mode change nor a
    // wait is needed.
    if (m_decoder.HasPending())
        return m_decoder.NextKey(bytes);

    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0)
        return KEY_NONE;
    termios raw = saved;
    // Signals stay on, so Ctrl+C still reaches the interrupt handler.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    EnsureSignalDispatch();
    ArmTerminalRestore(STDIN_FILENO, saved);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0)
    {
        DisarmTerminalRestore();
        return KEY_NONE;
    }
    const int key = m_decoder.NextKey(bytes);
    // Giving up on an interrupted call would leave the terminal without echo and line editing.
    while (tcsetattr(STDIN_FILENO, TCSANOW, &saved) != 0 && errno == EINTR)
    {
    }
    DisarmTerminalRestore();
    return key;
}

bool TerminalConsole::ReadLine(char* buffer, std::size_t size)
{
    if (buffer == nullptr || size < 2)
        return false;
    buffer[0] = '\0';
    if (!IsInputTerminal())
        return false;
    // Read byte by byte so that nothing after the line is taken from the terminal.
    std::size_t length = 0;
    bool lineEnded = false;
    for (;;)
    {
        char byte = 0;
        const ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got < 0 && errno == EINTR)
            return false;
        if (got != 1)
            break;
        // Keeps one place for the NUL: with size 4, three bytes are stored and later ones are read
        // and dropped.
        if (length + 1 < size)
            buffer[length++] = byte;
        if (byte == '\n')
        {
            lineEnded = true;
            break;
        }
    }
    // Input that ends after some bytes but before a line break still counts as a line.
    if (length == 0 && !lineEnded)
        return false;
    if (length > 0 && buffer[length - 1] != '\n')
        length = WholeCharacters(buffer, length);
    buffer[length] = '\0';
    return true;
}

} // namespace platform::console
