#include "platform/neroapi/internal/ErrorConversion.h"

#include "platform/neroapi/internal/ErrorLog.h"
#include "platform/neroapi/internal/Libburn.h"
#include "platform/neroapi/internal/Session.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <libisofs/libisofs.h>
#include <string_view>

namespace neroapi
{
namespace
{

// libburn's and libisofs's severity names, most severe first; both libraries use the
// same vocabulary.
constexpr std::array<std::string_view, 9> kSeverities = {
    "ABORT", "FATAL", "FAILURE", "SORRY", "WARNING", "HINT", "NOTE", "UPDATE", "DEBUG"};

std::size_t SeverityRank(std::string_view severity)
{
    for (std::size_t i = 0; i < kSeverities.size(); ++i)
        if (kSeverities[i] == severity)
            return i;
    return kSeverities.size();
}

// libisofs queues a message under the error's number (the low 16 bits of its code) in
// its own range (0x3xxxx), not under the code its calls return.
bool SameIsoError(int queued, int code)
{
    return (static_cast<unsigned int>(queued) & 0xFFFFu) == (static_cast<unsigned int>(code) & 0xFFFFu);
}

std::string Trimmed(const char* text)
{
    std::string result(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == ' '))
        result.pop_back();
    return result;
}

} // namespace

namespace
{

// Logs each message of one library, passes it on, and keeps the most severe one.
class MessageCollector
{
public:
    MessageCollector(const char* library, const LibraryMessageSink& each)
        : m_library(library), m_each(each)
    {
    }

    void Take(const char* severity, const std::string& message, int code, int osErrno = 0)
    {
        // The system's reason belongs to the text wherever it is shown ("write(2)
        // returned -1" alone does not tell a person that the disk is full).
        const std::string text =
            osErrno != 0 ? message + " (" + std::strerror(osErrno) + ")" : message;
        AppendLog(m_library + (" " + std::string(severity)) + ": " + text);
        if (m_each)
            m_each(severity, text, code);
        const std::size_t rank = SeverityRank(severity);
        if (rank < m_worstRank)
        {
            m_worstRank = rank;
            m_worst = text;
        }
    }

    const std::string& Worst() const { return m_worst; }

private:
    std::string m_library;
    const LibraryMessageSink& m_each;
    std::string m_worst;
    std::size_t m_worstRank = kSeverities.size() + 1;
};

} // namespace

std::string CollectBurnMessages(const LibraryMessageSink& each)
{
    if (!SessionActive())
        return {};
    MessageCollector collector("libburn", each);
    char minimum[] = "NOTE";
    std::array<char, BURN_MSGS_MESSAGE_LEN> text{};
    std::array<char, 80> severity{};
    int code = 0;
    int osErrno = 0;
    while (burn::burn_msgs_obtain(minimum, &code, text.data(), &osErrno, severity.data()) == 1)
        collector.Take(severity.data(), Trimmed(text.data()), code, osErrno);
    return collector.Worst();
}

std::string CollectIsoMessages(const LibraryMessageSink& each, int dropped)
{
    if (!SessionActive())
        return {};
    MessageCollector collector("libisofs", each);
    char minimum[] = "NOTE";
    std::array<char, ISO_MSGS_MESSAGE_LEN> text{};
    std::array<char, 80> severity{};
    int code = 0;
    int imageId = 0;
    while (iso_obtain_msgs(minimum, &code, &imageId, text.data(), severity.data()) == 1)
        if (dropped == 0 || !SameIsoError(code, dropped))
            collector.Take(severity.data(), Trimmed(text.data()), code);
    return collector.Worst();
}

void ReportBurnError(const std::string& what, const char* call, int code)
{
    const std::string cause = CollectBurnMessages();
    std::string text =
        what + ": " + (cause.empty() ? std::string("libburn gave no reason") : cause);
    text += " (" + std::string(call) + " returned " + std::to_string(code) + ")";
    SetLastError(text);
}

void ReportIsoError(const std::string& what, const char* call, int code)
{
    CollectIsoMessages();
    const char* message = iso_error_to_msg(code);
    std::string text = what + ": " + (message ? message : "unknown libisofs error");
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned int>(code));
    text += " (" + std::string(call) + " returned " + hex + ")";
    SetLastError(text);
}

void ReportSystemError(const std::string& what, int error)
{
    SetLastError(what + ": " + std::strerror(error));
}

} // namespace neroapi
