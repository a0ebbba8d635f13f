#include "burnui/CBurnCDPage.h"

#include "burn/EngineFlags.h"
#include "burn/EngineLibraryLock.h"
#include "burn/Exitcode.h"
#include "burn/NeroApiConnection.h"
#include "burn/RunEngine.h"
#include "burnui/BurnRunGate.h"
#include "burnui/DriveListText.h"
#include "burnui/EngineVector.h"
#include "burnui/RecorderSession.h"
#include "platform/fs/DurableFile.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/FileSearch.h"
#include "platform/fs/Paths.h"
#include "platform/media/VirtualMedia.h"
#include "platform/neroapi/NeroApi.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Shell.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Window.h"
#include "platform/ui/qt/CDataExchange.h"
#include "platform/ui/qt/CWinThread.h"
#include "project/ProjectStore.h"
#include "resource.h"
#include "state/WizardState.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace
{

constexpr const char* kImageRecorderName = "Image Recorder";

} // namespace

CBurnCDPage::CBurnCDPage()
    : CPropertyPageEx(IDD_BURNCD, 0, IDS_BURNCD_TITLE, IDS_BURNCD_SUBTITLE)
{
    MapCommand(IDC_CHANGE_LAYOUT, [this] { OnChangeLayout(); });
    MapCommand(IDC_BURN, [this] { OnBurn(); });
    MapCommand(IDC_AVOID_BURN, [this] { OnAvoidBurn(); });
    MapNotify(IDC_VIRTUAL_MEDIUM, CBN_SELCHANGE, [this] { OnVirtualMediumChosen(); });
    MapMessage(WM_BURN_NOTIFY, [this](WPARAM wParam, LPARAM lParam)
               { return OnBurnNotify(wParam, lParam); });
    MapMessage(WM_BURN_PREPARED, [this](WPARAM wParam, LPARAM) { return OnBurnPrepared(wParam); });
    MapMessage(WM_DESTROY,
               [this](WPARAM, LPARAM)
               {
                   EndRunAndWait();
                   if (g_wizardState.m_hBurnPage == m_hWnd)
                       g_wizardState.m_hBurnPage = nullptr;
                   return LRESULT{0};
               });
}

CBurnCDPage::~CBurnCDPage()
{
    // A page destroyed with its window still there (a sheet never ended) must not leave
    // workers behind that send to it.
    if (m_hWnd != nullptr)
        EndRunAndWait();
}

void CBurnCDPage::DoDataExchange(CDataExchange* pDX)
{
    CPropertyPageEx::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SPEED, m_cbSpeed);
    DDX_Control(pDX, IDC_BURN_PROGRESS, m_burnProgress);
    DDX_Control(pDX, IDC_DRIVE, m_cbDrive);
    DDX_Control(pDX, IDC_VIRTUAL_MEDIUM, m_cbVirtualMedium);
    DDX_Check(pDX, IDC_SIMULATE, m_bSimulate);
    DDX_Control(pDX, IDC_STATUS, m_statusLine);
    DDX_Text(pDX, IDC_STATUS, m_strStatus);
}

void CBurnCDPage::ShowStatus()
{
    UpdateData(FALSE);
    m_statusLine.SetStatus(m_strStatus);
}

BOOL CBurnCDPage::OnInitDialog()
{
    CPropertyPageEx::OnInitDialog();
    g_wizardState.m_hBurnPage = m_hWnd;
    FillDriveCombo();
    m_burnProgress.SendMessage(PBM_SETRANGE32, 0, 100);
    const neroapi::VirtualMedium& current = neroapi::CurrentVirtualMedium();
    for (const neroapi::VirtualMedium& medium : neroapi::kVirtualMedia)
    {
        const int index = m_cbVirtualMedium.AddString(medium.name);
        if (&medium == &current)
            m_cbVirtualMedium.SetCurSel(index);
    }
    m_cbSpeed.SetCurSel(5);
    if (m_cbDrive.GetCount() > 0)
        m_cbDrive.SetCurSel(0);
    else
        // Nothing to burn on: the box is empty (or holds only the library's image
        // recorder, which the page leaves out).
        GetDlgItem(IDC_BURN)->EnableWindow(FALSE);
    return TRUE;
}

void CBurnCDPage::FillDriveCombo()
{
    std::uint32_t count = 0;
    // The box below is shown after the library is released.
    const auto fill = [&](const NeroDriveList& drives)
    {
        count = drives.count;
        for (std::uint32_t i = 0; i < drives.count; ++i)
        {
            const NeroDriveRecord& drive = drives.drives[i];
            const std::string name(drive.deviceName,
                                   strnlen(drive.deviceName, sizeof drive.deviceName));
            if (strcasecmp(name.c_str(), kImageRecorderName) != 0)
                m_cbDrive.AddString(name);
        }
    };
    const bool listed = WithRecorderList(MEDIA_CDRW, fill);
    if (listed && count > 0)
        return;
    GetDlgItem(IDC_BURN)->EnableWindow(FALSE);
    AfxMessageBox(listed ? kNoDevicesMessage : kNoDrivesMessage, MB_OK);
}

BOOL CBurnCDPage::OnSetActive()
{
    GetParent()->PostMessage(PSM_SETWIZBUTTONS, 0, PSWIZB_BACK);
    return CPropertyPageEx::OnSetActive();
}

void CBurnCDPage::OnBurn()
{
    GetParent()->PostMessage(PSM_SETWIZBUTTONS, 0, PSWIZB_BACK);
    const std::string recorder = m_cbDrive.GetWindowText();
    if (recorder.empty())
        return;
    // A run that is ending has already enabled the buttons and only returns now.
    if (!BurnRunGate::Instance().TryStart(std::chrono::milliseconds(200)))
        return;
    EnableBurnButtons(FALSE);
    UpdateData(TRUE);
    std::snprintf(g_szBurnDrive, sizeof g_szBurnDrive, "%s", recorder.c_str());
    g_wizardState.m_strDiscWritten.clear();
    g_bSimulate = m_bSimulate;
    if (AfxBeginThread(&CBurnCDPage::PrepareBurnThread, nullptr) == nullptr)
    {
        BurnRunGate::Instance().End();
        EnableBurnButtons(TRUE);
    }
}

namespace
{

// The last act of the worker that ends a run. A request to end the process that came
// during the run (SIGTERM, SIGHUP) held back only until the run had cleaned up: the
// program ends now, as it would have outside a run.
void EndTheRun()
{
    BurnRunGate::Instance().End();
    EndProcessIfRequested();
}

// Nothing more is asked or written once the wizard closes or the process is to end.
bool StopRequested(const BurnRunGate& gate)
{
    return gate.IsClosing() || EndWasRequested();
}

// The EXITCODE of the last write run: written by the write worker just before it tells
// the page that the write ended, read while the page handles that message.
std::atomic<int> g_nLastWriteResult{EXITCODE_OK};

// The status the page shows at the end of a write run: on success the engine's last
// report (where the disc is) after whatever the run left off the disc; on a failure
// how the run ended and why first, then the last phase.
std::string WriteEndStatus(int result, const std::string& lastText,
                           const std::vector<std::string>& notes)
{
    std::string noted;
    for (const std::string& note : notes)
        noted += (noted.empty() ? "" : " ") + note;
    if (result == EXITCODE_OK)
        // What was left out comes first: the line shows its start.
        return noted.empty() ? lastText : noted + " " + lastText;
    std::string text = LastRunResultText();
    if (!noted.empty())
        text += " " + noted;
    if (!lastText.empty())
        text += " (" + lastText + ")";
    return text;
}

// Shows `text` in the page's status line, from a worker.
void Say(HWND page, const std::string& text)
{
    g_wizardState.m_strEngineText = text;
    ::SendMessage(page, WM_BURN_NOTIFY, 2, 0);
}

// The set a run writes, planned by the first worker before it starts the write worker
// (which reads it); `active` only for a set of more than one disc.
struct SetRun
{
    bool active = false;
    bool virtualRecorder = false;
    char letter = 0;
    std::string medium;
    ProjectSetPlan set;
    project::DiscSetRecord record; // as the project file keeps it
};
SetRun g_setRun;

// The record of a set as planned, no disc written yet.
project::DiscSetRecord RecordOf(const ProjectSetPlan& set)
{
    project::DiscSetRecord record;
    record.capacityBlocks = set.capacityBlocks;
    record.discs = set.plan.discs.size();
    for (std::size_t disc = 0; disc < set.plan.discs.size(); ++disc)
        for (const std::size_t i : set.plan.discs[disc])
        {
            const SetDocument& document = set.documents[i];
            record.documents.push_back({disc + 1, document.bytes, document.madeNs, document.path});
        }
    return record;
}

// True when `kept` records the set `planned` would make: the same discs and the same
// documents, unchanged, on each.
bool SamePlan(project::DiscSetRecord kept, const project::DiscSetRecord& planned)
{
    kept.written.clear();
    return kept == planned;
}

bool IsWritten(const project::DiscSetRecord& record, std::size_t disc)
{
    return std::find(record.written.begin(), record.written.end(), disc) != record.written.end();
}

std::size_t NextUnwritten(const project::DiscSetRecord& record)
{
    std::size_t disc = 1;
    while (disc <= record.discs && IsWritten(record, disc))
        ++disc;
    return disc;
}

// "disc 1 of 3", "discs 1 and 2 of 3", "discs 1, 2 and 4 of 5".
std::string DiscsText(const std::vector<std::size_t>& discs, std::size_t count)
{
    std::string text = discs.size() == 1 ? "disc " : "discs ";
    for (std::size_t i = 0; i < discs.size(); ++i)
        text += (i == 0 ? "" : i + 1 == discs.size() ? " and " : ", ") + std::to_string(discs[i]);
    return text + " of " + std::to_string(count);
}

std::string MegabytesText(std::uint64_t blocks)
{
    return std::to_string(blocks * 2048 >> 20) + " MB";
}

// The question before a set is started or continued; fills g_setRun's record. False
// when nothing is to be written: the person declined, the wizard is closing, or the
// project file cannot keep the record (said in a box).
bool AskToStartTheSet(HWND page, const RecorderSetPlan& planned, bool simulate)
{
    SetRun& run = g_setRun;
    const std::string& project = g_wizardState.m_strProjectName;
    const project::DiscSetRecord fresh = RecordOf(planned.set);
    const std::size_t count = fresh.discs;
    const std::uint64_t mediumBlocks = planned.medium.capacityBytes / 2048;
    const std::string needs =
        SetNeedsText(count, planned.medium.name,
                     planned.set.capacityBlocks < mediumBlocks ? planned.set.capacityBlocks : 0);
    Say(page, needs);
    std::string question =
        needs +
        " Its documents stay whole and go onto the discs in the order they were made; "
        "every disc holds " +
        kSetIndexName + ", which tells on which disc each document is.";
    const std::optional<project::DiscSetRecord> kept = project::ReadDiscSetRecord(project);
    bool resume = false;
    if (kept && SamePlan(*kept, fresh))
    {
        if (kept->written.size() < count)
        {
            resume = true;
            question += "\n\nWritten already: " + DiscsText(kept->written, count) + ".";
        }
        else
            question += "\n\nAll " + std::to_string(count) +
                        " discs of this set are written already; OK writes the set again.";
    }
    else if (kept && !kept->written.empty())
        question += "\n\nThe project's documents or the size of its discs changed since " +
                    DiscsText(kept->written, kept->discs) +
                    " of its set were written: the set is planned anew, and each of its " +
                    std::to_string(count) + " discs is written again.";
    run.record = resume ? *kept : fresh;
    const std::size_t next = NextUnwritten(run.record);
    question += "\n\n" + std::string(simulate ? "Simulate" : "Write") + " disc " +
                std::to_string(next) + " of " + std::to_string(count) +
                (planned.virtualRecorder
                     ? std::string(" now?")
                     : " now, on the blank disc in " + std::string(g_szBurnDrive) + "?") +
                " You can stop after any disc and go on with the next one later: press Burn "
                "again.";
    const int answer = AfxMessageBox(question, MB_OKCANCEL | MB_ICONQUESTION);
    if (StopRequested(BurnRunGate::Instance()) || answer != IDOK)
        return false;
    // A project whose documents came only through Change Layout has no file yet.
    const auto keep = [&]
    {
        return (project::ReadProjectSize(project) ||
                project::WriteProjectFile(project, g_wizardState.m_nProjectSize,
                                          g_wizardState.m_documents)) &&
               project::WriteDiscSetRecord(project, run.record);
    };
    if (!simulate && !resume && !keep())
    {
        const std::string problem = "The project file " + project::ProjectFileName(project) +
                                    " cannot keep the record of the set: " +
                                    platform::fs::ErrorText(platform::fs::GetLastError()) +
                                    ". Nothing was written.";
        Say(page, problem);
        AfxMessageBox(problem, MB_OK | MB_ICONERROR);
        return false;
    }
    run.active = true;
    run.virtualRecorder = planned.virtualRecorder;
    run.medium = planned.medium.name;
    run.set = planned.set;
    return true;
}

// Whether the disc in drive `letter` may be written: a disc that holds files is erased
// when the person answers Retry, else ejected. False when nothing is to be written.
bool ClearTheDisc(char letter)
{
    const BurnRunGate& gate = BurnRunGate::Instance();
    if (StopRequested(gate) || !CBurnCDPage::DiscHasFiles(letter))
        return !StopRequested(gate);
    const int answer =
        AfxMessageBox(kDiscHasFilesMessage, MB_RETRYCANCEL | MB_ICONWARNING | MB_DEFBUTTON2);
    // The wizard closing meanwhile: the disc stays as it is, neither erased nor ejected.
    if (StopRequested(gate))
        return false;
    if (answer != IDRETRY)
    {
        EngineVector::Eject(letter).Run();
        return false;
    }
    EngineVector::Erase(letter).Run();
    return !StopRequested(gate);
}

// One run of the write: the status it ends with, a failure told in a box. Returns the
// EXITCODE; `last` is the engine's last report.
int WriteOnce(HWND page, const EngineVector& vector, std::string& status, std::string& last)
{
    const int result = vector.Run();
    const std::vector<std::string> notes = LastRunNotes();
    last = g_wizardState.m_strEngineText;
    status = WriteEndStatus(result, last, notes);
    if (status != last)
        Say(page, status);
    // A failure is told in full, and Next waits for a burn that succeeds; an abort the
    // person asked for, or the wizard closing, needs no box.
    if (result != EXITCODE_OK && result != EXITCODE_USER_ABORTED &&
        !StopRequested(BurnRunGate::Instance()))
        AfxMessageBox(status, MB_OK | MB_ICONERROR);
    return result;
}

// Before a further disc of the set: on an optical drive the next blank disc is asked
// for until one of the set's size is in the drive; the project must still make the set
// planned. EXITCODE_OK to write, EXITCODE_USER_ABORTED when the person stopped, or a
// failure already said.
int ReadyForDisc(HWND page, std::size_t disc, bool simulate)
{
    SetRun& run = g_setRun;
    const std::string& project = g_wizardState.m_strProjectName;
    std::string problem;
    for (;;)
    {
        if (!run.virtualRecorder && !simulate)
        {
            const int answer =
                AfxMessageBox(problem + InsertDiscText(disc, run.record.discs, g_szBurnDrive),
                              MB_OKCANCEL | MB_ICONINFORMATION);
            if (StopRequested(BurnRunGate::Instance()) || answer != IDOK)
                return EXITCODE_USER_ABORTED;
        }
        if (StopRequested(BurnRunGate::Instance()))
            return EXITCODE_USER_ABORTED;
        const std::optional<RecorderSetPlan> again =
            PlanSetOnRecorder(g_szBurnDrive, project, run.set.capacityBlocks);
        if (again && again->set.capacityBlocks >= run.set.capacityBlocks)
        {
            if (SamePlan(RecordOf(again->set), RecordOf(run.set)))
                break;
            const std::string changed =
                "The project's documents changed while its set was being written, so the "
                "discs written would not make one set. Press Burn to plan the set anew.";
            Say(page, changed);
            AfxMessageBox(changed, MB_OK | MB_ICONERROR);
            return EXITCODE_FAILED_TO_CREATE_ISO_TRACK;
        }
        const std::string found =
            again ? "The disc in " + std::string(g_szBurnDrive) + " holds " +
                        MegabytesText(again->set.capacityBlocks) + ", less than the " +
                        MegabytesText(run.set.capacityBlocks) + " each disc of this set holds."
                  : "No blank disc was found in " + std::string(g_szBurnDrive) + ".";
        if (run.virtualRecorder || simulate)
        {
            Say(page, found);
            AfxMessageBox(found, MB_OK | MB_ICONERROR);
            return EXITCODE_NO_CD_INSERTED;
        }
        problem = found + "\n\n";
    }
    if (!ClearTheDisc(run.letter))
        return EXITCODE_USER_ABORTED;
    return EXITCODE_OK;
}

// Writes the set's discs not written yet, each recorded in the project file as soon as
// it is written. Returns EXITCODE_OK when every disc of the set is written.
int WriteTheSet(HWND page, bool simulate)
{
    SetRun& run = g_setRun;
    const std::string& project = g_wizardState.m_strProjectName;
    const std::size_t count = run.record.discs;
    std::string filed;
    bool first = true;
    for (std::size_t disc = 1; disc <= count; ++disc)
    {
        if (IsWritten(run.record, disc))
            continue;
        if (!first)
        {
            if (const int ready = ReadyForDisc(page, disc, simulate); ready != EXITCODE_OK)
            {
                if (ready == EXITCODE_USER_ABORTED)
                    Say(page, SetStoppedText(disc, count));
                return ready;
            }
        }
        first = false;
        std::string status;
        std::string last;
        const int result =
            WriteOnce(page,
                      EngineVector::WriteSetDisc(g_szBurnDrive, project, simulate, disc, count,
                                                 run.set.capacityBlocks),
                      status, last);
        if (result != EXITCODE_OK)
            return result;
        if (simulate)
            continue;
        const std::string written =
            "Disc " + std::to_string(disc) + " of " + std::to_string(count) + ": " + last;
        filed += (filed.empty() ? "" : "\n") + written;
        g_wizardState.m_strDiscWritten = filed;
        run.record.written.push_back(disc);
        std::sort(run.record.written.begin(), run.record.written.end());
        // Unrecorded, the disc would only be written again by a later run: the set goes on.
        if (!project::WriteDiscSetRecord(project, run.record))
            AfxMessageBox("The project file " + project::ProjectFileName(project) +
                              " cannot record that disc " + std::to_string(disc) + " of " +
                              std::to_string(count) + " is written: " +
                              platform::fs::ErrorText(platform::fs::GetLastError()) +
                              ". A later Burn would write it again.",
                          MB_OK | MB_ICONWARNING);
    }
    if (!simulate)
        Say(page, "All " + std::to_string(count) + " discs of the set are written. " + filed);
    return EXITCODE_OK;
}

} // namespace

std::string SetNeedsText(std::size_t count, const std::string& medium, std::uint64_t limitedBlocks)
{
    std::string text =
        "This project needs " + std::to_string(count) + (count == 1 ? " disc of " : " discs of ");
    if (limitedBlocks > 0)
        text += std::to_string(limitedBlocks) + " blocks (the virtual recorder's " +
                std::string(neroapi::kSetDiscBlocksValue) + " setting) on ";
    return text + medium + ".";
}

std::string InsertDiscText(std::size_t disc, std::size_t count, const std::string& recorder)
{
    const std::string number = std::to_string(disc) + " of " + std::to_string(count);
    return "Insert blank disc " + number + " into " + recorder +
           ", then click OK.\n\nCancel stops here: the discs written so far stay written, and "
           "Burn goes on with disc " +
           number + " later.";
}

std::string SetStoppedText(std::size_t next, std::size_t count)
{
    return "Stopped before disc " + std::to_string(next) + " of " + std::to_string(count) +
           ": the discs written so far are recorded in the project file, and Burn goes on "
           "with disc " +
           std::to_string(next) + ".";
}

UINT CBurnCDPage::PrepareBurnThread(void*)
{
    BurnRunGate& gate = BurnRunGate::Instance();
    const HWND page = g_wizardState.m_hBurnPage;
    // The run ends here, without a write; the page makes Burn and Avoid Burn usable again.
    const auto endWithoutWrite = [&](WPARAM reason)
    {
        ::SendMessage(page, WM_BURN_PREPARED, reason, 0);
        EndTheRun();
        return UINT{0};
    };
    // A listing that fails leaves no list behind, so an old one cannot name a drive.
    g_wizardState.m_strDriveList.clear();
    EngineVector::ListDrives().Run();
    const char letter = FindDriveLetter(g_wizardState.m_strDriveList, g_szBurnDrive);
    if (letter == 0)
        return endWithoutWrite(kPreparedNoRecorder);
    // The medium this burn is for is the disc in hand from now on: the scanner page
    // measures the project against it. A drive without a readable disc changes nothing.
    if (const std::optional<DiscMedium> medium = ProbeDiscMedium(g_szBurnDrive))
        WriteDiscInHand(*medium);
    // The set is planned from what the write will find: what killed conversions left
    // is no document of the project.
    g_setRun = SetRun{};
    g_setRun.letter = letter;
    platform::fs::RemoveDeadTemporaries(g_wizardState.m_strProjectName, true);
    // Without a disc that can be measured the write goes on as for one disc, and the
    // engine says what is wrong.
    if (const std::optional<RecorderSetPlan> planned =
            PlanSetOnRecorder(g_szBurnDrive, g_wizardState.m_strProjectName, 0))
    {
        if (const std::optional<std::string>& refusal = planned->set.plan.refusal)
        {
            Say(page, *refusal);
            if (!StopRequested(gate))
                AfxMessageBox(*refusal, MB_OK | MB_ICONERROR);
            return endWithoutWrite(kPreparedNoWrite);
        }
        if (planned->set.plan.discs.size() > 1 &&
            !AskToStartTheSet(page, *planned, g_bSimulate != 0))
            return endWithoutWrite(kPreparedNoWrite);
    }
    if (!ClearTheDisc(letter))
        return endWithoutWrite(kPreparedNoWrite);
    if (StopRequested(gate) || AfxBeginThread(&CBurnCDPage::WriteThread, &g_bSimulate) == nullptr)
        return endWithoutWrite(kPreparedNoWrite);
    return 0;
}

BOOL CBurnCDPage::DiscHasFiles(char letter)
{
    // The disc's root through the file search: "X:/*.*" reaches the disc in drive X.
    // One entry is enough: a disc whose root holds a single file or folder is not
    // empty either.
    const std::string pattern = std::string(1, letter) + ":/*.*";
    platform::fs::FindData found;
    platform::fs::FileSearch* search = platform::fs::FindFirstFile(pattern, found);
    if (search == nullptr)
        return FALSE;
    platform::fs::FindClose(search);
    return TRUE;
}

UINT CBurnCDPage::WriteThread(void* pParam)
{
    const std::int32_t simulate = *static_cast<const std::int32_t*>(pParam);
    const HWND page = g_wizardState.m_hBurnPage;
    // What killed conversions left in the project folder is no document of it; the
    // files of a conversion still running are left out by the engine.
    platform::fs::RemoveDeadTemporaries(g_wizardState.m_strProjectName, true);
    int result = EXITCODE_OK;
    if (g_setRun.active)
        result = WriteTheSet(page, simulate != 0);
    else
    {
        std::string status;
        std::string last;
        result = WriteOnce(
            page, EngineVector::Write(g_szBurnDrive, g_wizardState.m_strProjectName, simulate != 0),
            status, last);
        if (result == EXITCODE_OK && !simulate)
            g_wizardState.m_strDiscWritten = last;
    }
    g_nLastWriteResult.store(result);
    ::SendMessage(page, WM_BURN_NOTIFY, 1, 100);
    EndTheRun();
    return static_cast<UINT>(result);
}

LRESULT CBurnCDPage::OnBurnNotify(WPARAM wParam, LPARAM lParam)
{
    switch (wParam)
    {
    case 0:
        m_burnProgress.SendMessage(PBM_SETPOS, static_cast<WPARAM>(lParam), 0);
        break;
    case 1:
        if (lParam == 100)
        {
            m_burnProgress.SetPos(0);
            EnableBurnButtons(TRUE);
            // Next only after a write that succeeded; after a failure Burn is offered
            // again and Avoid Burn still goes on.
            GetParent()->PostMessage(PSM_SETWIZBUTTONS, 0,
                                     g_nLastWriteResult.load() == EXITCODE_OK
                                         ? PSWIZB_BACK | PSWIZB_NEXT
                                         : PSWIZB_BACK);
        }
        break;
    case 2:
        m_strStatus = g_wizardState.m_strEngineText;
        ShowStatus();
        break;
    default:
        break;
    }
    return 0;
}

LRESULT CBurnCDPage::OnBurnPrepared(WPARAM wParam)
{
    if (wParam == kPreparedNoRecorder)
    {
        m_strStatus = std::string(kRecorderNotFoundStatus) + g_szBurnDrive;
        ShowStatus();
    }
    EnableBurnButtons(TRUE);
    return 0;
}

void CBurnCDPage::OnAvoidBurn()
{
    GetParent()->PostMessage(PSM_SETWIZBUTTONS, 0, PSWIZB_BACK | PSWIZB_NEXT);
}

void CBurnCDPage::OnChangeLayout()
{
    const std::string folder = platform::fs::ProgramFolder() + "/" + g_wizardState.m_strProjectName;
    // Without a file manager that takes the folder, nothing would show: say where it is.
    if (!platform::shell::OpenFolder(folder))
        ::MessageBox(m_hWnd, ChangeLayoutFailedText(folder), ui::ApplicationCaption(),
                     MB_OK | MB_ICONINFORMATION);
}

std::string ChangeLayoutFailedText(const std::string& folder)
{
    return "No file manager could show the project folder. Its files are in " + folder +
           "; change them there with any program, then burn.";
}

void CBurnCDPage::EnableBurnButtons(BOOL enable)
{
    GetDlgItem(IDC_BURN)->EnableWindow(enable && m_cbDrive.GetCount() > 0 ? TRUE : FALSE);
    GetDlgItem(IDC_AVOID_BURN)->EnableWindow(enable);
    // A run reads the medium as it goes: it does not change under it.
    GetDlgItem(IDC_VIRTUAL_MEDIUM)->EnableWindow(enable);
}

void CBurnCDPage::OnVirtualMediumChosen()
{
    const int chosen = m_cbVirtualMedium.GetCurSel();
    if (chosen < 0 || static_cast<std::size_t>(chosen) >= neroapi::kVirtualMedia.size())
        return;
    if (neroapi::SetVirtualMedium(neroapi::kVirtualMedia[static_cast<std::size_t>(chosen)]))
        return;
    // Not kept: the box shows the medium the recorder still holds.
    const neroapi::VirtualMedium& current = neroapi::CurrentVirtualMedium();
    m_cbVirtualMedium.SetCurSel(static_cast<int>(&current - neroapi::kVirtualMedia.data()));
    AfxMessageBox(kMediumNotKeptMessage + platform::registry::StorePath() + ".",
                  MB_OK | MB_ICONERROR);
}

void CBurnCDPage::EndRunAndWait()
{
    BurnRunGate& gate = BurnRunGate::Instance();
    if (!gate.InProgress())
        return;
    gate.RequestClose();
    // The workers send to this page and wait for it, so its messages are handled
    // meanwhile (not the person's input: nothing new may start now). The request is
    // made again at every turn: each engine run starts with it cleared, and the write
    // may have started just as the wizard began to close.
    do
    {
        g_bAbort = true;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    } while (!gate.WaitForEnd(std::chrono::milliseconds(20)));
    // The request was this page's and has been served; the next run starts afresh.
    g_bAbort = false;
}
