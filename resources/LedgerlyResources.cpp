/*
 * Holds the wizard's dialogs, header texts and picture paths as plain data and hands them out
 * through three lookup functions, each keyed by an id from resource.h. The lookups are private to
 * this file; callers reach them through the function pointers in the table that LedgerlyResources
 * returns. InstallLedgerlyResources passes that table to the ui layer, which must happen before a
 * dialog is made from a template. The dialog and string maps are built on first use and then stay
 * unchanged for the rest of the run.
 */
#include "LedgerlyResources.h"

#include "resource.h"

#include <map>

namespace
{

using ui::ControlKind;
using ui::ControlTemplate;
using ui::DialogTemplate;

// For controls that no code looks up, such as fixed labels. Several rows of one dialog may share
// it, so a control that code must find needs an id of its own.
constexpr int kNoId = -1;

// Builds every dialog in one go. FindDialog calls this once and keeps the result. Each map key
// repeats the id in the template's first field, and the two must agree, because the lookup goes by
// the key alone.
std::map<unsigned, DialogTemplate> MakeTemplates()
{
    // Assigning the same id twice would silently replace the earlier dialog, so each id may appear
    // only once below.
    std::map<unsigned, DialogTemplate> dialogs;

    // After the id and caption come width, height, font face and font size; each control row gives
    // id, kind, text, x, y, width, height and style flags. Here 163 + 136 = 299, which leaves a
    // margin of 7 in the width of 306. The controls all start at x 163, so the left half stays
    // free.
    dialogs[IDD_WELCOME] = DialogTemplate{
        IDD_WELCOME,
        "",
        306,
        166,
        "MS Sans Serif",
        8,
        {
            {IDC_WELCOME_TITLE, ControlKind::Static, "", 163, 7, 136, 34, 0},
            {kNoId, ControlKind::Static,
             "This wizard helps you scan your documents, save them as PDF (Portable Document "
             "Format) and then burn them in to CD.",
             163, 50, 136, 34, 0},
            {IDC_CHECK_DISC, ControlKind::PushButton, "Check a Disc...", 163, 112, 80, 14, 0},
            {kNoId, ControlKind::Static, "To continue, click Next.", 163, 146, 136, 13, 0},
        }};

    // The source list carries no CS_SORT because CCheckDiscDlg adds the drives first and the image
    // file entry last, then selects entry 0. The result list is unsorted too, so its lines stay in
    // the order they are added. Close has id 2, the value of Win32's IDCANCEL, and so belongs to
    // the dialog's OnCancel, which also stops a running check.
    dialogs[IDD_CHECKDISC] = DialogTemplate{
        IDD_CHECKDISC,
        "Check a Disc",
        280,
        190,
        "MS Sans Serif",
        8,
        {
            {kNoId, ControlKind::Static,
             "Checks a disc that Ledgerly wrote against the checksums it carries. Choose the "
             "drive the disc is in, or a disc image file. Nothing is written to the disc.",
             7, 7, 266, 26, 0},
            {IDC_CHECK_SOURCE, ControlKind::DropDownList, "", 7, 38, 200, 60, 0},
            {IDC_CHECK_START, ControlKind::DefPushButton, "Check", 214, 37, 59, 14, 0},
            {IDC_CHECK_PROGRESS, ControlKind::Progress, "", 7, 58, 266, 10, 0},
            {IDC_CHECK_RESULT, ControlKind::ListBox, "", 7, 74, 266, 90, ui::CS_VSCROLL},
            {2, ControlKind::PushButton, "Close", 214, 169, 59, 14, 0},
        }};

    // An editable combo box, unlike the DropDownList rows elsewhere, since a new name can be typed
    // as well as an old one picked. With CS_SORT an entry's index need not follow the order in
    // which it was added.
    dialogs[IDD_PROJECTNAME] = DialogTemplate{
        IDD_PROJECTNAME,
        "",
        306,
        102,
        "MS Sans Serif",
        8,
        {
            {kNoId, ControlKind::Static, "Enter a name for your project:", 7, 7, 99, 11, 0},
            {IDC_PROJECT, ControlKind::ComboBox, "", 7, 18, 128, 55, ui::CS_SORT | ui::CS_VSCROLL},
            {kNoId, ControlKind::Static,
             "This name will be used as title of the burnt CD.\nPlease name your project with "
             "maximum of 10 character.",
             7, 45, 206, 19, 0},
        }};

    // Drop-down heights include the opened list, as in Win32 dialog templates. The text
    // recognition list starts at y 69 with height 60 and so reaches 129, past the page's height of
    // 102, though the closed box fits on the page.
    dialogs[IDD_SCANNER] = DialogTemplate{
        IDD_SCANNER,
        "",
        306,
        102,
        "MS Sans Serif",
        8,
        {
            {kNoId, ControlKind::Static, "Please select the scanner:", 7, 9, 86, 14, 0},
            {IDC_SELECT_SOURCE, ControlKind::PushButton, "Select Source", 111, 7, 81, 15, 0},
            {kNoId, ControlKind::Static, "To scan new document, press this button:", 7, 27, 101, 18,
             0},
            {IDC_SCAN_NEW, ControlKind::PushButton, "Scan New Document", 111, 27, 81, 15, 0},
            {kNoId, ControlKind::Static, "To convert the document to PDF, press this button:", 7,
             48, 101, 18, 0},
            {IDC_CONVERT_PDF, ControlKind::PushButton, "Convert to PDF", 111, 48, 81, 15, 0},
            {IDC_SCAN_PROGRESS, ControlKind::Progress, "Progress1", 7, 85, 292, 10, 0},
            {IDC_CAPACITY_CHART, ControlKind::Static, "", 199, 7, 100, 58, 0},
            {IDC_TEXT_RECOGNITION, ControlKind::DropDownList, "", 199, 69, 100, 60, 0},
            {kNoId, ControlKind::Static, "To see list of scanned documents, click here:", 7, 67,
             101, 18, 0},
            {IDC_SCANNED_DOCUMENTS, ControlKind::PushButton, "Scanned Documents", 111, 69, 81, 15,
             0},
        }};

    // The speed list holds its nine entries in its text, one per line. Both it and its "Speed:"
    // label are CS_HIDDEN; the label has no id of its own, so showing the list from code would
    // leave the label hidden. The status text at x 81 starts to the right of the "Burning
    // Progress:" label, which ends at 7 + 57 = 64.
    dialogs[IDD_BURNCD] = DialogTemplate{
        IDD_BURNCD,
        "",
        306,
        102,
        "MS Sans Serif",
        8,
        {
            {IDC_CHANGE_LAYOUT, ControlKind::PushButton, "Change Layout", 175, 7, 76, 14, 0},
            {IDC_DRIVE, ControlKind::DropDownList, "", 89, 24, 145, 55, ui::CS_SORT},
            {IDC_SPEED, ControlKind::DropDownList, "4x\n8x\n10x\n12x\n16x\n24x\n32x\n40x\n48x", 262,
             50, 37, 57, ui::CS_HIDDEN},
            {IDC_BURN, ControlKind::PushButton, "Burn", 143, 54, 47, 13, 0},
            {IDC_AVOID_BURN, ControlKind::PushButton, "Avoid Burn", 200, 54, 47, 13, 0},
            {kNoId, ControlKind::Static, "To change layout of files and folders, click here:", 7, 9,
             154, 11, 0},
            {kNoId, ControlKind::Static, "Select CD-Write drive:", 7, 26, 70, 9, 0},
            {kNoId, ControlKind::Static, "To burn CD now, click \"Burn\" button:", 7, 57, 120, 9,
             0},
            {kNoId, ControlKind::Static, "Burning Progress:", 7, 70, 57, 9, 0},
            {IDC_BURN_PROGRESS, ControlKind::Progress, "", 7, 82, 292, 13, 0},
            {kNoId, ControlKind::Static, "Speed:", 236, 52, 21, 11, ui::CS_HIDDEN},
            {IDC_SIMULATE, ControlKind::CheckBox, "Simulate the burning process", 7, 41, 104, 9, 0},
            {kNoId, ControlKind::Static, "Virtual disc:", 150, 41, 44, 9, 0},
            {IDC_VIRTUAL_MEDIUM, ControlKind::DropDownList, "", 196, 39, 103, 70, 0},
            {IDC_STATUS, ControlKind::Static, "", 81, 71, 218, 9, 0},
        }};

    // As tall as the welcome page, 166 against 102 for the pages between, because CFinishPage
    // hides the wizard header. The title and the disc text are empty here and filled by
    // CFinishPage, which uses the IDC_FINISH_DISC control as soon as it has looked it up, so that
    // row must stay.
    dialogs[IDD_FINISH] = DialogTemplate{
        IDD_FINISH,
        "",
        306,
        166,
        "MS Sans Serif",
        8,
        {
            {IDC_FINISH_TITLE, ControlKind::Static, "", 163, 7, 136, 34, 0},
            {IDC_DELETE_PROJECT, ControlKind::CheckBox, "Delete the project folder and files", 161,
             49, 122, 10, 0},
            {IDC_RELAUNCH, ControlKind::CheckBox, "Launch the wizard again", 161, 65, 105, 10, 0},
            {IDC_FINISH_DISC, ControlKind::Static, "", 163, 81, 136, 38, 0},
            {kNoId, ControlKind::Static, "To finish the wizard, click Finish.", 163, 146, 136, 11,
             0},
            {IDC_ABOUT, ControlKind::PushButton, "About...", 237, 122, 52, 16, 0},
        }};

    // A Picture control names its image by the decimal id in its text: IDB_ABOUT becomes "137",
    // which ImagePath turns into a path. The button's id 1 is the value of Win32's IDOK.
    dialogs[IDD_ABOUTBOX] = DialogTemplate{
        IDD_ABOUTBOX,
        "About...",
        250,
        87,
        "MS Sans Serif",
        8,
        {
            {kNoId, ControlKind::Picture, std::to_string(IDB_ABOUT), 7, 7, 0, 0, 0},
            {kNoId, ControlKind::Static,
             "Ledgerly 1.0 - By Varnostel\nScan paper, keep it as PDF, burn it to CD.", 77, 19, 166,
             25, 0},
            {1, ControlKind::DefPushButton, "Ok", 193, 66, 50, 14, 0},
        }};

    dialogs[IDD_SCANNEDLIST] =
        DialogTemplate{IDD_SCANNEDLIST,
                       "List of scanned PDFs",
                       211,
                       154,
                       "MS Sans Serif",
                       8,
                       {
                           {IDC_DOCUMENTS, ControlKind::ListBox, "", 7, 7, 197, 122,
                            ui::CS_SORT | ui::CS_VSCROLL | ui::CS_NOTIFY},
                           {1, ControlKind::DefPushButton, "Close", 154, 133, 50, 14, 0},
                       }};

    return dialogs;
}

// Gives null for an id without a dialog. A pointer it does return stays valid until the program
// ends, because the map is static and never changed.
const ui::DialogTemplate* FindDialog(UINT id)
{
    static const std::map<unsigned, DialogTemplate> dialogs = MakeTemplates();
    const auto it = dialogs.find(id);
    return it == dialogs.end() ? nullptr : &it->second;
}

// Returns a copy, or an empty string for an unknown id, so a caller can't tell a missing text from
// an empty one. Only the three pages with a header have a title and a subtitle here.
std::string LoadString(UINT id)
{
    static const std::map<unsigned, std::string> strings = {
        {IDS_PROJECTNAME_TITLE, "New Project"},
        {IDS_PROJECTNAME_SUBTITLE, "Enter Project Name "},
        {IDS_SCANNER_TITLE, "Scanner"},
        {IDS_SCANNER_SUBTITLE, "Select the scanner source and scan new documents"},
        {IDS_BURNCD_TITLE, "Burn CD"},
        {IDS_BURNCD_SUBTITLE, "Selecting the CD Writer Driver and Burn CD"},
    };
    const auto it = strings.find(id);
    return it == strings.end() ? std::string() : it->second;
}

// The ":/" prefix marks a path in Qt's resource system, so the pictures are compiled in and not
// read from disk. An unknown id gives an empty path.
std::string ImagePath(UINT id)
{
    switch (id)
    {
    case IDR_MAINFRAME:
        return ":/ledgerly/icon64.png";
    case IDB_HEADER:
        return ":/ledgerly/header.png";
    case IDB_WATERMARK:
        return ":/ledgerly/watermark.png";
    case IDB_ABOUT:
        return ":/ledgerly/about.png";
    default:
        return {};
    }
}

} // namespace

const ui::ResourceTable& LedgerlyResources()
{
    // The order of the three pointers must match the order of the members in ui::ResourceTable.
    static const ui::ResourceTable table{&FindDialog, &LoadString, &ImagePath};
    return table;
}

void InstallLedgerlyResources()
{
    ui::SetResourceTable(LedgerlyResources());
}
