#include "burn/UserDialog.h"

#include "burn/BurnProgress.h"
#include "burn/ConsoleMenu.h"
#include "burn/EngineConsole.h"
#include "burn/EngineFlags.h"
#include "burn/EngineRun.h"
#include "burn/NeroApiConnection.h"
#include "platform/console/Console.h"
#include "platform/neroapi/NeroApi.h"
#include "platform/text/Utf8.h"

#include <cstdint>
#include <cstring>
#include <iterator>

namespace
{

// ---------------------------------------------------------------------------------
// The choice lists.

constexpr MenuChoice kYesNo[] = {{"Yes", 1}, {"No", 0}, {nullptr, 0}};
// In every list the number beside a text is the answer returned when that entry is picked, and an
// entry with a null text ends the list. Leaving out that end entry would let the scan in
// AskMessageBox run past the array.
constexpr MenuChoice kOk[] = {{"OK", 0}, {nullptr, 0}};
constexpr MenuChoice kDisconnectOff[] = {{"Turn on & restart", 3},
                                         {"Don't turn on & restart", 4},
                                         {"Continue at own risk", 5},
                                         {nullptr, 0}};
constexpr MenuChoice kDisconnectOffShort[] = {
    {"Turn on & restart", 3}, {"Don't turn on & restart\n", 4}, {nullptr, 0}};
// The values are not positions: "Exit" is the third entry but answers 0. Defaults are given as
// positions, so the two must not be mixed up when an entry is added or moved.
constexpr MenuChoice kAutoInsertOn[] = {{"Install drivers & restart", 8},
                                        {"Turn off & restart", 9},
                                        {"Exit", 0},
                                        {"Continue at own risk", 5},
                                        {nullptr, 0}};
constexpr MenuChoice kRestart[] = {{"Restart", 4}, {"Continue at own risk", 5}, {nullptr, 0}};
// These values must stay equal to DISC_ERASE, DISC_EJECT and DISC_CANCEL, because AskNonEmptyDisc
// switches on the menu's result with those names.
constexpr MenuChoice kNonEmptyDisc[] = {
    {"Erase disc", 5}, {"Eject disc", 4}, {"Cancel", 0}, {nullptr, 0}};

// The box answers are all different, so a box's default answer can match at most one entry of a
// list. They are returned to the library as they stand.
constexpr std::int32_t BOX_OK = -8;
constexpr std::int32_t BOX_YES = -7;
constexpr std::int32_t BOX_RETRY = -6;
constexpr std::int32_t BOX_IGNORE = -5;
constexpr std::int32_t BOX_NO = -4;
constexpr std::int32_t BOX_CANCEL = -3;
constexpr std::int32_t BOX_ABORT = -2;

// The digit in each name is the box type. kMessageBoxLists is indexed with that type, so its order
// must follow these digits.
constexpr MenuChoice kMessageBox0[] = {{"OK", BOX_OK}, {nullptr, 0}};
constexpr MenuChoice kMessageBox1[] = {{"Yes", BOX_YES}, {"No", BOX_NO}, {nullptr, 0}};
constexpr MenuChoice kMessageBox2[] = {{"OK", BOX_OK}, {"Cancel", BOX_CANCEL}, {nullptr, 0}};
constexpr MenuChoice kMessageBox3[] = {{"Retry", BOX_RETRY}, {"Cancel", BOX_CANCEL}, {nullptr, 0}};
constexpr MenuChoice kMessageBox4[] = {
    {"Abort", BOX_ABORT}, {"Retry", BOX_RETRY}, {"Ignore", BOX_IGNORE}, {nullptr, 0}};
constexpr MenuChoice kMessageBox5[] = {
    {"Yes", BOX_YES}, {"No", BOX_NO}, {"Cancel", BOX_CANCEL}, {nullptr, 0}};

// A message box's list and the default answers that select its entries: the entry
// whose value equals the box's default answer is selected, the last entry otherwise.
constexpr const MenuChoice* kMessageBoxLists[] = {kMessageBox0, kMessageBox1, kMessageBox2,
                                                  kMessageBox3, kMessageBox4, kMessageBox5};

// ---------------------------------------------------------------------------------
// The question texts.

constexpr const char* kDisconnectOffText =
    "Disconnect is turned off in the system configuration.\n"
    "This may cause serious problems while burning: your CD\n"
    "might be damaged, or the system might hang up.\n";

// A question answered by printing a text and, when it has a list, running its menu.
struct PlainQuestion
{
    // The search key; the first row with the asked number wins, so a second row for the same
    // question would never be used.
    std::int32_t m_nQuestion;
    const char* m_pszText;
    bool m_bAsLine;               // a line break follows the text
    const MenuChoice* m_pChoices; // null: the answer is -1
    // A position in m_pChoices counted from 0, not an answer value: 2 with kAutoInsertOn selects
    // "Exit", whose answer is 0. It has no effect when there is no list.
    int m_nDefault;
};

// A question with a row here is answered completely from the table and never reaches the switches
// in OnUserDialog. A question that needs its data or the run therefore belongs in a helper
// instead.
constexpr PlainQuestion kPlainQuestions[] = {
    {DLG_DISCONNECT_RESTART, kDisconnectOffText, true, kDisconnectOff, 0},
    {DLG_DISCONNECT, kDisconnectOffText, true, kDisconnectOffShort, 0},
    {DLG_AUTO_INSERT,
     "Auto Insert Notification is turned on in the system configuration.\n"
     "This may cause serious problems while burning: your CD might be damaged,\n"
     "or the system might hang up.\n"
     "\n"
     "Nero is able to burn CDs with Auto Insert Notification turned on if all\n"
     "necessary drivers are installed.\n"
     "\n"
     "You can do the following:\n"
     "Install drivers and restart Windows\n"
     "Turn off Auto Insert Notification and restart Windows\n"
     "Exit Nero\n"
     "Continue at your own risk\n",
     true, kAutoInsertOn, 2},
    {DLG_RESTART, "Please restart Windows now.\n", true, kOk, 0},
    {DLG_AUTO_INSERT_RESTART, "Auto Insert Notification is now OFF. You should restart Windows.\n",
     true, kOk, 0},
    {DLG_SETTINGS_RESTART,
     "Nero detected some modifications of your PC system configuration\n"
     "and needs to modify some settings. Please restart your PC to make\n"
     "the changes become effective.\n",
     true, kRestart, 0},
    {DLG_WAITCD_REMINDER, "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\b", false, nullptr, 0},
    {DLG_COMP_REC_CONFLICT,
     "Disc must be written as 'track at once' ('disc at once' not\n"
     "supported or not able to write such a disc). This means\n"
     "there might be some minor quality loss (e.g. lost audio index\n"
     "or different pause between audio tracks). Do you want to\n"
     "proceed anyway?\n",
     true, kYesNo, 0},
    {DLG_WRONG_MEDIUM,
     "Disc must be written as 'track at once' ('disc at once' not\n"
     "supported or not able to write such a disc).  Unfortunately\n"
     "your image has a special format which can most likely only\n"
     "be written correctly with 'disc at once'. But you may\n"
     "PROCEED AT YOUR OWN RISK. Do you want to continue\n"
     "burning?\n",
     true, kYesNo, 0},
    {DLG_BURNIMAGE_CANCEL, "There is not enough space available to burn the image.\n", false,
     nullptr, 0},
    {DLG_COMP_NOT_SUPPORTED,
     "The compilation cannot be written on this recorder! You should modify your compilation "
     "settings or burn the disc on another recorder, that supports the required medium type.",
     true, nullptr, 0},
    {DLG_WRONG_MEDIUM_TYPE, "Another type of medium must be used to burn this compilation!", true,
     nullptr, 0},
};

constexpr const char* kOverburnText =
    "Sorry, this compilation contains too much data to fit on the CD\n"
    "with respect to the normal CD capacity. Do you want to try\n"
    "overburn writing at your own risk (this might cause read\n"
    "errors at the end of the CD or might even damage your recorder)?\n"
    "\n"
    "Note: It is also possible, that SCSI/Atapi errors occur at the end\n"
    "of the simulation or burning. Even in this case there is a certain\n"
    "chance, that the CD is readable.\n";

// A single bit like the flags in kAudioProblems, but kept out of that table because it ends the
// question without a menu.
constexpr std::int32_t AUDIO_NO_TRACKS = 0x20;
constexpr std::int32_t AUDIO_FATAL = -1;

struct AudioProblem
{
    std::int32_t m_nFlag;
    const char* m_pszLine;
};

// Each row tests its own bit, so several lines can be printed for one question: flags 0x14 are 0x4
// plus 0x10 and give the index position line and the copy protection line, in table order.
constexpr AudioProblem kAudioProblems[] = {
    {0x1, "- CD specification allows only 2-3 Seconds pause for the first track"},
    {0x2, "- Pause length between the tracks not supported"},
    {0x4, "- Additional index positions not supported"},
    {0x8, "- ISRC codes not supported"},
    {0x10, "- Copy protection bit not supported"},
};

constexpr const char* kAudioProblemsText =
    "Nero has detected that the following audio properties are not\n"
    "supported by your recorder in the current write mode and need\n"
    "to be modified:";
constexpr const char* kAudioChangeText =
    "Nero can change the audio track settings for you to fit the\n"
    "capabilities of your recorder. This might cause some audio\n"
    "properties to be lost. Do you want Nero to change the track\n"
    "settings for you?\n";

// The buffer of the image file name question, and the longest line read into it.
constexpr std::size_t IMAGE_NAME_BUFFER = 256;
// ReadLine is called with this plus one, 255, which stays below the 256 bytes of the buffer.
constexpr std::size_t IMAGE_NAME_LINE = 254;

// The answers of the non-empty disc question and the quick erase mode.
constexpr std::int32_t DISC_ERASE = 5;
constexpr std::int32_t DISC_EJECT = 4;
constexpr std::int32_t DISC_CANCEL = 0;
constexpr std::int32_t ERASE_QUICK = 1;

constexpr std::int32_t NOT_ANSWERED = -1;

// ---------------------------------------------------------------------------------

void PrintLine(const char* text)
{
    // A null text still prints the line break, so the caller gets an empty line.
    engine_console::Write(text != nullptr ? text : "");
    engine_console::Write("\n");
}

// For questions whose data pointer carries a number instead of an address. Going through intptr_t
// and keeping the low 32 bits gives -1 both for a pointer with every bit set and for one holding
// 0xFFFFFFFF on a 64-bit platform, which the AUDIO_FATAL comparison relies on.
std::int32_t DataAsNumber(void* data)
{
    return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(data));
}

// Both marks that make the run give up: cleared when a question was answered in a
// way that lets the library go on.
void ClearAbort(EngineRun& run)
{
    g_bAbort = false;
    run.m_bInteractionNeeded = false;
}

// The length of the longest start of text that fits into limit bytes without cutting a
// multi-byte character.
std::size_t FittingLength(const char* text, std::size_t limit)
{
    // Looking at no more than limit + 1 bytes is enough to tell a text that fits from one that is
    // too long, without measuring the rest of a long text.
    return text::FittingLength(std::string_view(text, strnlen(text, limit + 1)), limit);
}

std::int32_t AskOverburn(void* data)
{
    PrintLine(kOverburnText);
    const auto* blocks = static_cast<const std::int32_t*>(data);
    if (blocks != nullptr)
    {
        engine_console::Print("Total blocks to be written: %d\n", blocks[0]);
        engine_console::Print("Free capacity in blocks: %d\n", blocks[1]);
    }
    // Overburning risks the disc and the recorder, so only a person says yes to it:
    // without a terminal to answer on (the wizard), the answer is "No". A run told not
    // to ask (--no_user_interaction) takes the question's default, "Yes".
    const bool nobodyToAsk = !g_bNoInteraction && !platform::console::IsInputTerminal();
    return ConsoleMenu(kYesNo, nobodyToAsk ? 1 : 0).Run();
}

// data carries a set of flag bits. The two conditions that cannot be corrected answer 0 without
// asking; otherwise the matching problems are listed and the user decides whether the settings may
// be changed.
std::int32_t AskAudioProblems(void* data)
{
    const std::int32_t flags = DataAsNumber(data);
    // -1 has every bit set, the no-tracks bit too, so it is told apart first.
    if (flags == AUDIO_FATAL)
    {
        PrintLine("fatal internal problem");
        return 0;
    }
    // This bit wins over any problem bits set beside it: without tracks there are no settings to
    // change.
    if ((flags & AUDIO_NO_TRACKS) != 0)
    {
        PrintLine("No tracks given.");
        return 0;
    }
    PrintLine(kAudioProblemsText);
    for (const AudioProblem& problem : kAudioProblems)
        if ((flags & problem.m_nFlag) != 0)
            PrintLine(problem.m_pszLine);
    PrintLine(kAudioChangeText);
    return ConsoleMenu(kYesNo, 0).Run();
}

std::int32_t AskForDisc(EngineRun& run, void* data)
{
    const std::int32_t reason = DataAsNumber(data);
    if (auto* getTexts = NERO_FUNCTION(NeroGetLocalizedWaitCDTexts))
    {
        if (char* text = getTexts(reason))
        {
            engine_console::Print("\n%s\n", text);
            // A wait for the drive lasts while the page's buttons are off: the page
            // says why.
            if (reason == NERO_WAIT_WAITING_FOR_DRIVE)
                ShowOnBurnPage(text);
            if (auto* freeMem = NERO_FUNCTION(NeroFreeMem))
                freeMem(text);
        }
    }
    if (!run.m_options.GetUserInteraction() && reason != NERO_WAIT_REMOVE &&
        reason != NERO_WAIT_WAITING_FOR_DRIVE)
    {
        g_bAbort = true;
        run.m_bInteractionNeeded = true;
    }
    return NOT_ANSWERED;
}

// Answers 1 when the library's buffer holds a name and 0 when it does not. A name from the options
// comes first, then a typed line; without either, the run is marked as needing interaction.
std::int32_t AskImageFileName(EngineRun& run, void* data)
{
    engine_console::Write("Enter file name to save image to: ");
    auto* buffer = static_cast<char*>(data);
    if (buffer == nullptr)
    {
        engine_console::Write("\n");
        return 0;
    }
    if (const char* name = run.m_options.GetOutputImage())
    {
        // Clearing all 256 bytes and then copying at most 255 guarantees the terminator. A name of
        // 300 bytes is cut to 255, or to slightly fewer if the cut would fall inside a multi-byte
        // character.
        std::memset(buffer, 0, IMAGE_NAME_BUFFER);
        std::memcpy(buffer, name, FittingLength(name, IMAGE_NAME_BUFFER - 1));
        // Prints the buffer and not the option, so the output shows the name the library really
        // receives, even when it was cut.
        PrintLine(buffer);
        return 1;
    }
    // A line is read only where a person can type one; the wizard has no console.
    if (run.m_options.GetUserInteraction() && !g_bNoInteraction &&
        platform::console::IsInputTerminal())
    {
        // The prompt has no line break, so it is flushed to be visible before the read waits for
        // input.
        engine_console::Flush();
        if (platform::console::ReadLine(buffer, IMAGE_NAME_LINE + 1))
        {
            // Only a line break is removed: the last line of the input may have none.
            const std::size_t length = std::strlen(buffer);
            if (length > 0 && buffer[length - 1] == '\n')
                buffer[length - 1] = '\0';
            return 1;
        }
        // A failed read must not leave part of a line behind as a file name.
        buffer[0] = '\0';
    }
    engine_console::Write("<nothing specified>\n");
    // Only this mark is set here; g_bAbort keeps its value, unlike in AskForDisc.
    run.m_bInteractionNeeded = true;
    return 0;
}

// Asks the library for the quick erase time first, because that number also tells whether an erase
// is possible at all. The special codes and -1 are tested before the general test for negative
// values, which would otherwise take -1 as well. ClearAbort runs before each answer of eject or
// erase and is left out before cancel, so an earlier abort mark survives a cancelled write.
std::int32_t EraseNonEmptyDisc(EngineRun& run)
{
    auto* getErasingTime = NERO_FUNCTION(NeroGetCDRWErasingTime);
    if (getErasingTime == nullptr)
    {
        // A library without the erase functions cannot erase: give up the write.
        PrintLine("Unknown error while trying to erase disc!");
        return DISC_CANCEL;
    }
    const std::int32_t seconds = getErasingTime(run.m_hDevice, ERASE_QUICK);
    if (seconds == NEROAPI_ERASE_NOT_REWRITABLE)
    {
        PrintLine("The inserted disc is NOT rewritable!");
        ClearAbort(run);
        return DISC_EJECT;
    }
    if (seconds == NEROAPI_ERASE_NOT_SUPPORTED)
    {
        PrintLine("This recorder does not support rewritable discs!");
        return DISC_CANCEL;
    }
    if (seconds == -1)
    {
        PrintLine("No disc inserted!");
        ClearAbort(run);
        return DISC_EJECT;
    }
    if (seconds < 0)
    {
        PrintLine("Unknown error while trying to erase disc!");
        ClearAbort(run);
        return DISC_ERASE;
    }
    engine_console::Print("Erasing disc. This will take %d seconds.\n", seconds);
    // Shows the announced time before the erase call holds up this thread.
    engine_console::Flush();
    auto* eraseDisc = NERO_FUNCTION(NeroEraseDisc);
    // A missing erase function and a non-zero result are handled alike: nothing was erased, so the
    // write is cancelled.
    if (eraseDisc == nullptr || eraseDisc(run.m_hDevice, ERASE_QUICK, 0, nullptr) != 0)
    {
        PrintLine("Error erasing the disc");
        return DISC_CANCEL;
    }
    ClearAbort(run);
    return DISC_ERASE;
}

// The force-erase option stands in for the user's choice and skips the menu. Otherwise position 2,
// "Cancel", is the default, so a run whose menu answers at once does not erase a disc by default.
std::int32_t AskNonEmptyDisc(EngineRun& run)
{
    PrintLine("This disc is not empty.");
    const std::int32_t choice =
        run.m_options.GetForceEraseCDRW() ? DISC_ERASE : ConsoleMenu(kNonEmptyDisc, 2).Run();
    switch (choice)
    {
    case DISC_EJECT:
        ClearAbort(run);
        return DISC_EJECT;
    case DISC_ERASE:
        return EraseNonEmptyDisc(run);
    // Leaves both marks as they are, in contrast to the eject case.
    default:
        return DISC_CANCEL;
    }
}

// data points to two text pointers, the detected medium and then the requested one; either may be
// null and is printed as empty. The question is only reported, so the answer is -1.
std::int32_t AskMediaMismatch(void* data)
{
    const auto* media = static_cast<const char* const*>(data);
    if (media != nullptr)
    {
        engine_console::Print("Last detected media: %s\n", media[0] != nullptr ? media[0] : "");
        engine_console::Print("Requested media: %s\n", media[1] != nullptr ? media[1] : "");
    }
    return NOT_ANSWERED;
}

// The character goes in brackets before the message. Icon numbers without a case of their own, 2
// among them, show as 'E'.
char IconCharacter(std::int32_t icon)
{
    switch (icon)
    {
    case 0:
        return 'i';
    case 1:
        return '!';
    case 3:
        return '?';
    default:
        return 'E';
    }
}

// A null record or a type outside kMessageBoxLists answers -1 before anything is printed, which
// also keeps the array index in range.
std::int32_t AskMessageBox(void* data)
{
    const auto* box = static_cast<const NeroMessageBoxData*>(data);
    if (box == nullptr || box->type < 0 ||
        box->type >= static_cast<std::int32_t>(std::size(kMessageBoxLists)))
        return NOT_ANSWERED;
    const MenuChoice* choices = kMessageBoxLists[box->type];
    int selected = 0;
    // Looking one entry ahead stops the scan on the last real entry, never on the end mark. For
    // type 5 with default -4, "Yes" is -7 and is passed over, then "No" matches at position 1; an
    // unknown default ends at position 2, "Cancel". A list with one entry keeps position 0.
    while (choices[selected + 1].m_pszText != nullptr &&
           choices[selected].m_iValue != box->defaultAnswer)
        ++selected;
    engine_console::Print("[%c] %s\n", IconCharacter(box->icon),
                          box->text != nullptr ? box->text : "");
    return ConsoleMenu(choices, selected).Run();
}

} // namespace

// The order of the lookups matters: questions that can be answered without a run come before the
// null test on userData, so they work even when no run was passed.
std::int32_t OnUserDialog(void* userData, std::int32_t question, void* data)
{
    // Prints an empty string padded to 80 spaces between two carriage returns, so the old progress
    // line is covered and the text starts in the first column.
    engine_console::Print("\r%80s\r", "");
    auto* run = static_cast<EngineRun*>(userData);

    for (const PlainQuestion& plain : kPlainQuestions)
    {
        if (plain.m_nQuestion != question)
            continue;
        engine_console::Write(plain.m_pszText);
        if (plain.m_bAsLine)
            engine_console::Write("\n");
        return plain.m_pChoices != nullptr ? ConsoleMenu(plain.m_pChoices, plain.m_nDefault).Run()
                                           : NOT_ANSWERED;
    }

    switch (question)
    {
    case DLG_OVERBURN:
        return AskOverburn(data);
    case DLG_AUDIO_PROBLEMS:
        return AskAudioProblems(data);
    case DLG_MEDIA_MISMATCH:
        return AskMediaMismatch(data);
    case DLG_MESSAGEBOX:
        return AskMessageBox(data);
    default:
        break;
    }

    // The questions about the run's own disc and files need the run.
    if (run == nullptr)
        return NOT_ANSWERED;
    // A question number known to neither the table nor the switches is answered with -1 and prints
    // no text.
    switch (question)
    {
    case DLG_WAITCD:
        return AskForDisc(*run, data);
    case DLG_FILESEL_IMAGE:
        return AskImageFileName(*run, data);
    case DLG_NON_EMPTY_CDRW:
        return AskNonEmptyDisc(*run);
    default:
        return NOT_ANSWERED;
    }
}
