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

std::string Trimmed(const char* text)
{
    std::string result(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == ' '))
        result.pop_back();
    return result;
}

} // namespace

std::string CollectBurnMessages(const LibraryMessageSink& each)
{
    if (!SessionActive())
        return {};
    std::string worst;
    std::size_t worstRank = kSeverities.size() + 1;
    char minimum[] = "NOTE";
    std::array<char, BURN_MSGS_MESSAGE_LEN> text{};
    std::array<char, 80> severity{};
    int code = 0;
    int osErrno = 0;
    while (burn::burn_msgs_obtain(minimum, &code, text.data(), &osErrno, severity.data()) == 1)
    {
        std::string line = "libburn " + std::string(severity.data()) + ": " + Trimmed(text.data());
        if (osErrno != 0)
            line += std::string(" (") + std::strerror(osErrno) + ")";
        AppendLog(line);
        if (each)
            each(severity.data(), Trimmed(text.data()));
        const std::size_t rank = SeverityRank(severity.data());
        if (rank < worstRank)
        {
            worstRank = rank;
            worst = Trimmed(text.data());
        }
    }
    return worst;
}

std::string CollectIsoMessages(const LibraryMessageSink& each)
{
    if (!SessionActive())
        return {};
    std::string worst;
    std::size_t worstRank = kSeverities.size() + 1;
    char minimum[] = "NOTE";
    std::array<char, ISO_MSGS_MESSAGE_LEN> text{};
    std::array<char, 80> severity{};
    int code = 0;
    int imageId = 0;
    while (iso_obtain_msgs(minimum, &code, &imageId, text.data(), severity.data()) == 1)
    {
        AppendLog("libisofs " + std::string(severity.data()) + ": " + Trimmed(text.data()));
        if (each)
            each(severity.data(), Trimmed(text.data()));
        const std::size_t rank = SeverityRank(severity.data());
        if (rank < worstRank)
        {
            worstRank = rank;
            worst = Trimmed(text.data());
        }
    }
    return worst;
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
