#include "burnui/CBurnCDPage.h"

#include "state/WizardState.h"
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
#include "platform/media/VirtualMedia.h"
#include "platform/registry/Registry.h"
#include "platform/fs/FileSearch.h"
#include "platform/fs/Paths.h"
#include "platform/neroapi/NeroApi.h"
#include "platform/shell/Shell.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Window.h"
#include "platform/ui/qt/CDataExchange.h"
#include "platform/ui/qt/CWinThread.h"
#include "resource.h"

#include <QCoreApplication>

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

} // namespace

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
    if (!StopRequested(gate) && DiscHasFiles(letter))
    {
        const int answer =
            AfxMessageBox(kDiscHasFilesMessage, MB_RETRYCANCEL | MB_ICONWARNING | MB_DEFBUTTON2);
        // The wizard closing meanwhile: the disc stays as it is, neither erased nor ejected.
        if (StopRequested(gate))
            return endWithoutWrite(kPreparedNoWrite);
        if (answer != IDRETRY)
        {
            EngineVector::Eject(letter).Run();
            return endWithoutWrite(kPreparedNoWrite);
        }
        EngineVector::Erase(letter).Run();
    }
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
    const EngineVector vector =
        EngineVector::Write(g_szBurnDrive, g_wizardState.m_strProjectName, simulate != 0);
    const int result = vector.Run();
    const std::vector<std::string> notes = LastRunNotes();
    const std::string last = g_wizardState.m_strEngineText;
    const std::string status = WriteEndStatus(result, last, notes);
    if (result == EXITCODE_OK && !simulate)
        g_wizardState.m_strDiscWritten = last;
    if (status != last)
    {
        g_wizardState.m_strEngineText = status;
        ::SendMessage(page, WM_BURN_NOTIFY, 2, 0);
    }
    // A failure is told in full, and Next waits for a burn that succeeds; an abort the
    // person asked for, or the wizard closing, needs no box.
    if (result != EXITCODE_OK && result != EXITCODE_USER_ABORTED &&
        !StopRequested(BurnRunGate::Instance()))
        AfxMessageBox(status, MB_OK | MB_ICONERROR);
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
