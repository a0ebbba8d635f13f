/*
 * Reads a parameter file into memory and splits it into argument strings. ReadParameterFileTokens
 * checks the opened file, gathers its bytes within the size limit and passes them to
 * TokenizeParameterFile, a single forward scan. The caller's pointer is replaced only after both
 * have succeeded.
 */
#include "burn/ParameterFileTokenizer.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

bool IsWhiteSpace(char c)
{
    // NUL counts as white space here, which also lets the scan step over one that ended a token.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\0';
}

} // namespace

std::vector<std::string> TokenizeParameterFile(std::string_view bytes)
{
    std::vector<std::string> tokens;
    std::size_t i = 0;
    const std::size_t size = bytes.size();
    const auto skipComment = [&]
    {
        while (i < size && bytes[i] != '\n')
            ++i;
    };

    // Each pass moves i forward by at least one byte, so the loop ends on any input.
    while (i < size)
    {
        const char c = bytes[i];
        if (IsWhiteSpace(c))
        {
            ++i;
            continue;
        }
        if (c == ';')
        {
            skipComment();
            continue;
        }

        std::string token;
        if (c == '"')
        {
            // A closing quote ends the token even with no blank after it: "x y"z gives x y and z.
            // An empty pair of quotes gives an empty token.
            ++i;
            while (i < size && bytes[i] != '"' && bytes[i] != ';' && bytes[i] != '\0')
                token += bytes[i++];
            if (i < size && bytes[i] == '"')
                ++i;
        }
        else
        {
            while (i < size && !IsWhiteSpace(bytes[i]) && bytes[i] != ';')
                token += bytes[i++];
        }
        tokens.push_back(std::move(token));
        if (i < size && bytes[i] == ';')
            skipComment();
    }
    return tokens;
}

namespace
{

// Closes the descriptor on every way out of the read.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    // A copy would close the same descriptor twice.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

ParameterFileRead ReadParameterFileTokens(const char* path,
                                          std::shared_ptr<const std::vector<std::string>>& tokens)
{
    const FileDescriptor fd(open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat info
    {
    };
    // The type is checked on the open descriptor, so the file tested is the one read, even if the
    // path is replaced meanwhile.
    if (fd.get() < 0 || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return ParameterFileRead::CannotOpen;
    // Exactly 16777216 bytes are still accepted; one more is refused.
    if (static_cast<std::uint64_t>(info.st_size) > kMaxParameterFileBytes)
        return ParameterFileRead::OutOfMemory;
    try
    {
        std::string bytes;
        bytes.reserve(static_cast<std::size_t>(info.st_size));
        char buffer[65536];
        for (;;)
        {
            // The size from fstat only sets the reservation; reading goes on until read returns 0.
            // A signal that interrupts it causes a retry.
            const ssize_t got = read(fd.get(), buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return ParameterFileRead::CannotOpen;
            if (got == 0)
                break;
            bytes.append(buffer, static_cast<std::size_t>(got));
            // The file may grow while it is read.
            if (bytes.size() > kMaxParameterFileBytes)
                return ParameterFileRead::OutOfMemory;
        }
        tokens = std::make_shared<const std::vector<std::string>>(TokenizeParameterFile(bytes));
    }
    catch (const std::bad_alloc&)
    {
        return ParameterFileRead::OutOfMemory;
    }
    catch (const std::length_error&)
    {
        return ParameterFileRead::OutOfMemory;
    }
    return ParameterFileRead::Read;
}
