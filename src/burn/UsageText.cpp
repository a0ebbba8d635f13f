/*
 * Builds the usage text as a list of finished lines and prints it, a screenful at a time on a
 * terminal. UsagePieces wraps every command form and option into a narrow left cell and a wide
 * right column, and AddBox joins the two row by row inside a drawn frame. Each piece is one line
 * including its line break, which lets PrintUsage count pieces as screen rows. Options and media
 * names come from their tables, so a new row there appears by itself, while the command forms are
 * written out here and need editing by hand.
 */
#include "burn/UsageText.h"

#include "burn/EngineConsole.h"
#include "burn/MediaTypes.h"
#include "burn/OptionTable.h"
#include "platform/console/Console.h"

#include <cstddef>
#include <string_view>

namespace
{

// A piece is at most 80 characters with its line break.
constexpr std::size_t kLineWidth = 79;
// " | " ... "|": the cell holds 14 characters and a blank, under 15 underscores.
constexpr std::size_t kCellWidth = 14;
// Text in the cell keeps one blank before the bar.
constexpr std::size_t kCellText = kCellWidth - 1;
constexpr std::string_view kBoxTop = "  _______________\n";
constexpr std::string_view kBoxBottom = " |_______________|\n";
// The bar, the cell and the second bar take 3 + 14 + 1 = 18 columns and a blank follows, which
// leaves 60 for the right column.
constexpr std::size_t kRightWidth = kLineWidth - 18 - 1;

// The command forms in the order of the usage text.
constexpr UsageCommandForm kCommandForms[] = {
    {"List available drives", "--listdrives [--media_type <media>]"},
    {"Obtain drive info", "--driveinfo --drivename <name>"},
    {"Obtain disc info", "--cdinfo --drivename <name>"},
    {"Write ISO/audio CD",
     "--write --drivename <name> [--real] [--tao] [--underrun_prot] [--speed <speed> | "
     "--speed_in_kbps <KB/s>] [--iso <volume name> [--iso-no-joliet] [--iso-mode2] "
     "[--use_rockridge] [--create_iso_fs] [--create_udf_fs] [--dvdvideo_realloc] "
     "[--dvdvideo_cmpt] [--use_allspace] [--relax_joliet] [--recursive] [--system_identifier "
     "<text>] [--volume_set <text>] [--publisher <text>] [--data_preparer <text>] "
     "[--application <text>] [--copyright <file>] [--abstract <file>] [--bibliographic "
     "<file>] <files and patterns>] [--audio <audio files>] [--cdextra] [--artist <artist>] "
     "[--title <title>] [--cd_text] [--japanese_cd_text] [--import [<session>] | "
     "--import_iso_only [<session>]] [--import_udf] [--import_vms_session] "
     "[--import_rockridge] [--prefer_rockridge] [--close_session] [--dvd] "
     "[--dvd_high_compatibility] [--booktype_dvdrom] [--no_booktype_change] [--media_type "
     "<media>] [--temp_path <path>] [--speedtest] [--enable_abort] [--detect_non_empty_cdrw] "
     "[--force_erase_cdrw] [--disable_eject] [--verify] [--output_image <file>] [--backup]"},
    {"Write Video CD",
     "--write --drivename <name> --videocd [--video_resolution <pal|ntsc>] [--iso <volume "
     "name> <files>] [--real] [--tao] [--speed <speed>] <video and picture files>"},
    {"Write Super Video CD",
     "--write --drivename <name> --svideocd [--video_resolution <pal|ntsc>] [--iso <volume "
     "name> <files>] [--real] [--tao] [--speed <speed>] <video and picture files>"},
    {"Write image",
     "--write --drivename <name> --image <image file> [--real] [--tao] [--dvd] [--speed "
     "<speed>] [--media_type <media>] [--output_image <file>]"},
    {"Write freestyle CD",
     "--write --drivename <name> [--freestyle_mode1 <file>] [--freestyle_mode2 <file>] "
     "[--freestyle_audio <file>] [<files and patterns>] [--iso <volume name>] [--real] "
     "[--tao] [--speed <speed>]"},
    {"Estimate track size",
     "--estimate --iso <volume name> <files and patterns> [--recursive] [--dvd] "
     "[--estimate_no_fs_overhead] [--estimate_no_data] [--estimate_no_exact_size]"},
    {"Read audio tracks",
     "--read --drivename <name> --NN <file> [--NN <file> ...] [--read_speed <KB/s>] (NN: "
     "the track number, 01 to 99; a file ending in .wav gets a WAV file, .pcm raw data)"},
    {"List audio formats", "--listformats"},
    {"Erase disc", "--erase --drivename <name> [--entire] [--disable_eject_after_erase] "
                   "[--force_eject_after_erase]"},
    {"Eject disc", "--eject --drivename <name>"},
    {"Load disc", "--load --drivename <name>"},
    {"Obtain image file disc info", "--imageinfo <image file>"},
    {"Version info", "--version"},
};

// The last line must end in a line break too. UsagePieces cuts at each one, and without it find
// would return npos, end + 1 would wrap to 0 and its loop would never finish.
constexpr std::string_view kSwitches =
    " Each command supports the following switches: [--no_error_log],\n"
    " [--error_log <log filename>], [--no_user_interaction] and [@parameter_file]\n";

// These are 58 characters, the width PrintUsage blanks out after a key press. Change both
// together.
constexpr std::string_view kPrompt = "-- PRESS ANY KEY TO CONTINUE LISTING OR ESCAPE TO QUIT! --";

// Breaks text into lines of at most `width` characters: at blanks (which are dropped),
// else after '_', '-', '/' or '|' (not inside a leading "--"), else anywhere.
std::vector<std::string> Wrap(std::string_view text, std::size_t width)
{
    std::vector<std::string> lines;
    while (!text.empty())
    {
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        if (text.empty())
            break;
        if (text.size() <= width)
        {
            lines.emplace_back(text);
            break;
        }
        // The search starts at index width, one past the last character that fits, so a blank
        // right after a full line counts: 13 characters and a blank still make a line of 13.
        std::size_t cut = text.rfind(' ', width);
        std::size_t next = cut == std::string_view::npos ? 0 : cut + 1;
        if (cut == std::string_view::npos || cut == 0)
        {
            // The separator stays at the end of its line. At width 13,
            // "--disable_eject_after_erase" becomes "--disable_", "eject_after_" and "erase". A
            // separator at index 0 or 1 is passed over, so a leading "--" is not cut off; the text
            // is then split at the full width.
            cut = text.find_last_of("_-/|", width - 1);
            cut = (cut == std::string_view::npos || cut < 2) ? width : cut + 1;
            next = cut;
        }
        lines.emplace_back(text.substr(0, cut));
        text.remove_prefix(next);
    }
    // An empty text, or one of blanks only, still gives one empty line, so a box has at least one
    // row.
    if (lines.empty())
        lines.emplace_back();
    return lines;
}

void AddBox(std::vector<std::string>& pieces, const std::vector<std::string>& left,
            const std::vector<std::string>& right)
{
    pieces.emplace_back(kBoxTop);
    // The longer side sets the height of the box; the shorter one is filled up with empty cells or
    // bare line ends.
    const std::size_t rows = std::max(left.size(), right.size());
    for (std::size_t i = 0; i < rows; ++i)
    {
        std::string line = " | ";
        const std::string cell = i < left.size() ? left[i] : std::string();
        line += cell;
        // The cell must not exceed 14 characters, or this unsigned subtraction would wrap to a
        // huge count. Callers keep to that by wrapping the left side at 13.
        line.append(kCellWidth - cell.size(), ' ');
        line += "|";
        if (i < right.size() && !right[i].empty())
            line += " " + right[i];
        line += "\n";
        pieces.push_back(std::move(line));
    }
    pieces.emplace_back(kBoxBottom);
}

std::string MediaNamesText()
{
    std::string names;
    for (const MediaTypeName& media : MediaTypeNames())
    {
        if (!names.empty())
            names += ", ";
        names += media.name;
    }
    return names + ".";
}

} // namespace

std::span<const UsageCommandForm> UsageCommandForms()
{
    // The span refers to a static array, so it stays valid for the whole program.
    return kCommandForms;
}

std::vector<std::string> UsagePieces()
{
    std::vector<std::string> pieces = {"\n", "Usage:\n"};
    for (const UsageCommandForm& command : kCommandForms)
        AddBox(pieces, Wrap(command.title, kCellText), Wrap(command.form, kRightWidth));

    pieces.emplace_back("\n");
    std::string_view switches = kSwitches;
    while (!switches.empty())
    {
        const std::size_t end = switches.find('\n');
        pieces.emplace_back(switches.substr(0, end + 1));
        switches.remove_prefix(end + 1);
    }

    for (const EngineOptionRow& option : EngineOptionTable())
    {
        // The name and its argument are wrapped separately, so the argument starts on a line of
        // its own below the name.
        std::vector<std::string> left = Wrap(option.name, kCellText);
        if (option.argument)
            for (std::string& line : Wrap(option.argument, kCellText))
                left.push_back(std::move(line));
        std::string description = option.description;
        // The media names join the description before it is wrapped, so that the long list is
        // broken into lines with it.
        if (option.action == OptionAction::MediaType)
            description += " " + MediaNamesText();
        AddBox(pieces, left, Wrap(description, kRightWidth));
    }
    return pieces;
}

void PrintUsage()
{
    namespace console = platform::console;
    const std::vector<std::string> pieces = UsagePieces();
    // Both ends must be terminals. With redirected output the prompt would end up in the file, and
    // with redirected input no key press could answer it. A height of 0 turns paging off.
    const bool paging = console::IsOutputTerminal() && console::IsInputTerminal();
    const int height = paging ? console::OutputRows() : 0;

    // The terminal's cursor row is not known here, so counting starts at the top.
    int count = 0;
    for (const std::string& piece : pieces)
    {
        engine_console::Write(piece);
        // On a terminal of 25 rows the first 24 pieces pass and the 25th brings up the prompt.
        // Without paging the count is not touched.
        if (height <= 0 || ++count < height)
            continue;
        engine_console::Write(kPrompt);
        // The prompt has no line break, so it is flushed here to be on screen before ReadKey
        // waits.
        engine_console::Flush();
        const int key = console::ReadKey();
        // Goes back to the start of the line, overwrites the prompt with blanks and goes back
        // again, so that the next piece takes its place.
        engine_console::Print("\r%58s\r", "");
        // KEY_NONE ends the listing just as Escape does, so the rest is not printed when no key
        // comes.
        if (key == console::KEY_ESCAPE || key == console::KEY_NONE)
            return;
        // The second half of a two-part key would otherwise wait for the next prompt.
        if (key == console::KEY_EXTENDED)
            console::ReadKey();
        count = 0;
    }
    engine_console::Flush();
}
