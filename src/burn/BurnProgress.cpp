/*
 * Receives the burn interface's progress callbacks and shows them in two places, the engine's
 * console and the wizard's burn page. CreateEngineProgress hooks the callbacks up; during a burn
 * they print fixed-width lines and send WM_BURN_NOTIFY to the page. Phase text reaches the page
 * through g_wizardState, which must be filled before the message is sent. An abort travels the
 * other way: OnProgress reads g_bAbort and returns it to the caller.
 */
#include "burn/BurnProgress.h"

#include "burn/EngineConsole.h"
#include "burn/EngineFlags.h"
#include "burn/EngineRun.h"
#include "burn/NeroApiConnection.h"
#include "platform/text/Utf8.h"
#include "platform/ui/Window.h"
#include "state/WizardState.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace
{

// The bar follows a percentage such as "050% ", five columns wide, so the line takes 79 columns
// and does not wrap on an 80-column console, where the carriage return could no longer reach its
// start.
constexpr int kBarWidth = 74;
constexpr std::size_t kPieceWidth = 76;

struct MajorPhase
{
    std::int32_t number;
    const char* name;
};

// The numbers have gaps, so this table is searched by number, not indexed.
constexpr MajorPhase kMajorPhases[] = {
    {-1, "Unspecified"},
    {24, "Start cache"},
    {25, "Done cache"},
    {26, "Fail cache"},
    {27, "Abort cache"},
    {28, "Start test"},
    {29, "Done test"},
    {30, "Fail test"},
    {31, "Abort test"},
    {32, "Start simulate"},
    {33, "Done simulate"},
    {34, "Fail simulate"},
    {35, "Abort simulate"},
    {36, "Start write"},
    {37, "Done write"},
    {38, "Fail write"},
    {39, "Abort write"},
    {61, "Start simulate nospd"},
    {62, "Done simulate nospd"},
    {63, "Fail simulate nospd"},
    {64, "Abort simulate nospd"},
    {65, "Start write nospd"},
    {66, "Done write nospd"},
    {67, "Fail write nospd"},
    {68, "Abort write nospd"},
    {73, "Prepare items"},
    {78, "Verify compilation"},
    {79, "Verify aborted"},
    {80, "Verify end ok"},
    {81, "Verify end fail"},
    {82, "Encode video"},
    {87, "Seamlesslink activated"},
    {90, "BUP activated"},
    {98, "Start formatting"},
    {99, "Continue formatting"},
    {100, "Formatting successful"},
    {101, "Formatting failed"},
    {105, "Prepare CD"},
    {106, "Done prepare CD"},
    {107, "Fail prepare CD"},
    {108, "Abort prepare CD"},
    {111, "Dvdvideo detected"},
    {112, "Dvdvideo realloc started"},
    {113, "Dvdvideo realloc completed"},
    {114, "Dvdvideo realloc not needed"},
    {115, "Dvdvideo realloc failed"},
};

// Indexed by the log line's kind, so the order matters.
constexpr const char* kLogLineTags[] = {"[i]", "[#]", "[!]", "[?]", "[-]"};

// Prints one 80-column piece: the tag in four columns, then the text in 76. Widths
// count characters, not bytes, so a name in any script keeps its columns and is never
// cut inside a character.
void PrintPiece(const char* tag, std::string_view piece, std::size_t characters)
{
    std::string line(tag);
    line.resize(4, ' ');
    line.append(piece);
    // `characters` must not exceed 76, or this unsigned subtraction wraps round to a huge count;
    // OnAddLogLine stops counting there. No newline is added, since the piece fills an 80-column
    // row by itself.
    line.append(kPieceWidth - characters, ' ');
    engine_console::Write(line);
}

} // namespace

// The text is stored first because the message carries only the code 2, not the text.
void ShowOnBurnPage(std::string text)
{
    g_wizardState.m_strEngineText = std::move(text);
    SendMessage(g_wizardState.m_hBurnPage, WM_BURN_NOTIFY, 2, 0);
}

// Returns null when the function cannot be had or creates nothing, so the caller must test the
// result.
NeroProgress* CreateEngineProgress()
{
    auto* create = NERO_FUNCTION(NeroCreateProgress);
    NeroProgress* progress = create ? create() : nullptr;
    if (!progress)
        return nullptr;
    progress->progressCallback = OnProgress;
    progress->abortedCallback = OnIdle;
    progress->addLogLineCallback = OnAddLogLine;
    progress->setPhaseCallback = OnSetPhase;
    progress->userData = &g_neroSettings;
    progress->disableAbortCallback = OnDisableAbort;
    progress->setMajorPhaseCallback = OnSetMajorPhase;
    progress->subTaskProgressCallback = nullptr;
    return progress;
}

// At 50 percent, 50 * 74 / 100 gives 37 '#' and 37 '.'. The line ends in a carriage return, so the
// next report overwrites it, and without a newline it needs the explicit flush to show at once.
// The result is 1 once g_bAbort is set, which asks for the burn to stop.
NEROAPI_BOOL OnProgress(void* /*userData*/, std::uint32_t percent)
{
    SendMessage(g_wizardState.m_hBurnPage, WM_BURN_NOTIFY, 0, static_cast<LPARAM>(percent));
    // A report above 100 must not draw past the bar's 74 columns.
    const int filled = percent >= 100 ? kBarWidth : static_cast<int>(percent * kBarWidth / 100);
    std::string line(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(kBarWidth - filled), '.');
    engine_console::Print("%03d%% %s\r", static_cast<int>(percent), line.c_str());
    engine_console::Flush();
    return g_bAbort.load() ? 1 : 0;
}

// A line of 100 characters prints as pieces of 76 and 24. Only the very first piece of the text
// carries the tag; later ones have four blanks in its place. A null text prints one blank piece.
void OnAddLogLine(void* /*userData*/, std::int32_t kind, const char* text)
{
    std::string_view rest = text ? text : "";
    const char* tag = GetLogLineTag(kind);
    // Each line of the text, and each run of 76 characters within a line, is a piece.
    do
    {
        const std::size_t lineEnd = rest.find('\n');
        std::string_view line = rest.substr(0, lineEnd);
        rest = lineEnd == std::string_view::npos ? std::string_view() : rest.substr(lineEnd + 1);
        // A newline at the very end adds no blank piece, while an empty line in the middle does,
        // because the inner loop runs at least once.
        const bool lastLine = lineEnd == std::string_view::npos || rest.empty();
        do
        {
            std::size_t bytes = 0;
            std::size_t characters = 0;
            while (bytes < line.size())
            {
                if (!text::IsContinuationByte(line[bytes]))
                {
                    // The break comes only at the first byte of the 77th character, so all bytes
                    // of the 76th stay in this piece.
                    if (characters == kPieceWidth)
                        break;
                    ++characters;
                }
                ++bytes;
            }
            PrintPiece(tag, line.substr(0, bytes), characters);
            tag = "";
            line.remove_prefix(bytes);
        } while (!line.empty());
        if (lastLine)
            break;
    } while (true);
    engine_console::Write("\n");
}

void OnSetPhase(void* /*userData*/, const char* text)
{
    const char* phase = text ? text : "";
    ShowOnBurnPage(phase);
    // The padding to 80 columns wipes out a progress bar that OnProgress may have left on the row.
    engine_console::Print("    %-76s\n", phase);
}

// Only prints a notice; g_bAbort is neither read nor changed here.
void OnDisableAbort(void* /*userData*/, NEROAPI_BOOL abortEnabled)
{
    if (abortEnabled)
        engine_console::Print("[i] The process can be interrupted again\n");
    else
        engine_console::Print("[i] The current process cannot be interrupted\n");
}

// A phase without a name is printed as unknown on the console, but the burn page keeps the text it
// had.
void OnSetMajorPhase(void* /*userData*/, std::int32_t phase, void* /*reserved*/)
{
    char buffer[100] = "PHASE: unknown";
    if (const char* name = FindMajorPhaseName(phase))
    {
        std::snprintf(buffer, sizeof buffer, "PHASE: %s", name);
        ShowOnBurnPage(buffer);
    }
    engine_console::Print("    %-76s\n", buffer);
}

const char* FindMajorPhaseName(std::int32_t phase)
{
    for (const MajorPhase& entry : kMajorPhases)
    {
        if (entry.number == phase)
            return entry.name;
    }
    return nullptr;
}

// Kinds 0 to 4 have a tag; any other gives an empty string, which PrintPiece widens to four
// blanks.
const char* GetLogLineTag(std::int32_t kind)
{
    if (kind < 0 || kind >= static_cast<std::int32_t>(std::size(kLogLineTags)))
        return "";
    return kLogLineTags[kind];
}
