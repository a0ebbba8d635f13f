/*
 * Lets the person choose an optical drive or a disc image and checks it on a worker thread while
 * the dialog stays usable. OnCheck settles the path, StartCheck locks the controls and starts
 * CheckThread, and the worker reports back by posted messages whose handlers, set up in the
 * constructor, move the bar and show the result. Dialog and worker meet only in the Shared record,
 * which each holds by its own reference, so either may end first. The worker never touches a
 * control itself.
 */
#include "app/CCheckDiscDlg.h"

#include "check/DiscCheck.h"
#include "platform/fs/Paths.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Window.h"
#include "platform/ui/qt/CDataExchange.h"
#include "platform/ui/qt/CFileDialog.h"
#include "platform/ui/qt/CWinThread.h"
#include "resource.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <vector>

// What the dialog and its worker share; the worker holds a reference until it ends.
struct CCheckDiscDlg::Shared
{
    // The window and source are plain fields: they are written before the worker starts, and
    // StartCheck won't change the source while a check runs.
    HWND window = nullptr;
    std::string source;
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    std::mutex mutex;
    std::vector<std::string> words; // the result, under the mutex
};

namespace
{

// The optical drives of the machine, by their block devices (/dev/sr0, ...).
std::vector<std::string> OpticalDrives()
{
    std::vector<std::string> drives;
    std::error_code code;
    // With an error code, a folder that can't be opened gives an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator("/dev", code))
    {
        const std::string name = entry.path().filename().string();
        struct stat info
        {
        };
        if (name.rfind("sr", 0) == 0 && ::stat(entry.path().c_str(), &info) == 0 &&
            S_ISBLK(info.st_mode))
            drives.push_back(entry.path().string());
    }
    // Directory order is arbitrary. The sort is by text, so /dev/sr10 comes before /dev/sr2.
    std::sort(drives.begin(), drives.end());
    return drives;
}

// Where the virtual recorder files its discs.
std::string DiscImagesFolder()
{
    // A variable that is set but empty counts as unset.
    if (const char* configured = std::getenv("LEDGERLY_DISC_IMAGES"); configured && *configured)
        return configured;
    return platform::fs::ProgramFolder() + "/Disc Images";
}

UINT CheckThread(void* parameter)
{
    // Takes its own reference, then frees the heap copy that StartCheck made to pass through the
    // void pointer.
    std::shared_ptr<CCheckDiscDlg::Shared> shared(
        *static_cast<std::shared_ptr<CCheckDiscDlg::Shared>*>(parameter));
    delete static_cast<std::shared_ptr<CCheckDiscDlg::Shared>*>(parameter);
    int lastPercent = -1;
    const check::CheckResult result = check::CheckDisc(
        shared->source,
        [&](std::uint64_t done, std::uint64_t total)
        {
            // Rounds down: 650 of 700 gives 92. A total of zero counts as finished and avoids a
            // division by zero.
            const int percent = total ? static_cast<int>(done * 100 / total) : 100;
            // Posts only when the whole percentage changes, so that frequent reports don't flood
            // the message queue. Starting from -1 lets 0 through.
            if (percent != lastPercent)
            {
                lastPercent = percent;
                ::PostMessage(shared->window, WM_CHECK_PROGRESS, static_cast<WPARAM>(percent), 0);
            }
            // False once a stop is asked for; the flag is therefore looked at only when CheckDisc
            // reports progress.
            return !shared->stop.load();
        });
    {
        std::lock_guard lock(shared->mutex);
        shared->words = result.PlainWords();
    }
    // Cleared after the words are stored and before the message is posted. Otherwise the handler
    // could enable the button while StartCheck still ignored it.
    shared->running = false;
    ::PostMessage(shared->window, WM_CHECK_DONE, 0, 0);
    return 0;
}

} // namespace

CCheckDiscDlg::CCheckDiscDlg(CWnd* pParent)
    : CDialog(IDD_CHECKDISC, pParent), m_shared(std::make_shared<Shared>())
{
    MapCommand(IDC_CHECK_START, [this] { OnCheck(); });
    MapMessage(WM_CHECK_PROGRESS,
               [this](WPARAM percent, LPARAM)
               {
                   m_progress.SetPos(static_cast<int>(percent));
                   return LRESULT{0};
               });
    MapMessage(WM_CHECK_DONE,
               [this](WPARAM, LPARAM)
               {
                   std::vector<std::string> words;
                   {
                       // Copies under the lock and fills the list after releasing it.
                       std::lock_guard lock(m_shared->mutex);
                       words = m_shared->words;
                   }
                   m_lbResult.ResetContent();
                   for (const std::string& line : words)
                       m_lbResult.AddString(line);
                   m_progress.SetPos(100);
                   m_cbSource.EnableWindow(TRUE);
                   if (CWnd* start = GetDlgItem(IDC_CHECK_START))
                       start->EnableWindow(TRUE);
                   return LRESULT{0};
               });
}

CCheckDiscDlg::~CCheckDiscDlg()
{
    // Asks the worker to stop but doesn't wait for it.
    m_shared->stop = true;
}

void CCheckDiscDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CHECK_SOURCE, m_cbSource);
    DDX_Control(pDX, IDC_CHECK_PROGRESS, m_progress);
    DDX_Control(pDX, IDC_CHECK_RESULT, m_lbResult);
}

BOOL CCheckDiscDlg::OnInitDialog()
{
    // The base call comes first because it runs the data exchange that binds the control members
    // used below.
    CDialog::OnInitDialog();
    for (const std::string& drive : OpticalDrives())
        m_cbSource.AddString(drive);
    m_cbSource.AddString(kImageFileEntry);
    // Picks the first drive, or the image file entry when the machine has none.
    m_cbSource.SetCurSel(0);
    m_progress.SetRange32(0, 100);
    m_shared->window = GetSafeHwnd();
    return TRUE;
}

void CCheckDiscDlg::OnCancel()
{
    m_shared->stop = true;
    CDialog::OnCancel();
}

bool CCheckDiscDlg::Checking() const
{
    return m_shared->running;
}

void CCheckDiscDlg::OnCheck()
{
    const int chosen = m_cbSource.GetCurSel();
    if (chosen < 0)
        return;
    std::string source = m_cbSource.GetLBText(chosen);
    if (source == kImageFileEntry)
    {
        CFileDialog dialog(TRUE, "iso", nullptr, OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR,
                           "Disc images (*.iso)|*.iso|All files (*)|*|", this);
        dialog.m_ofn.lpstrInitialDir = DiscImagesFolder();
        dialog.m_ofn.lpstrTitle = "Choose the disc image to check";
        if (dialog.DoModal() != IDOK)
            return;
        source = dialog.GetPathName();
    }
    StartCheck(source);
}

void CCheckDiscDlg::StartCheck(const std::string& source)
{
    if (m_shared->running)
        return;
    m_shared->source = source;
    m_shared->stop = false;
    // Set before the thread starts; set afterwards, it could overwrite the false of a worker that
    // had already finished and block every later check.
    m_shared->running = true;
    m_lbResult.ResetContent();
    m_lbResult.AddString("Checking " + source + "...");
    m_progress.SetPos(0);
    m_cbSource.EnableWindow(FALSE);
    if (CWnd* start = GetDlgItem(IDC_CHECK_START))
        start->EnableWindow(FALSE);
    auto* parameter = new std::shared_ptr<Shared>(m_shared);
    if (AfxBeginThread(&CheckThread, parameter) == nullptr)
    {
        // No thread took the parameter over, so it is freed here and the controls are given back.
        delete parameter;
        m_shared->running = false;
        m_lbResult.ResetContent();
        m_lbResult.AddString("The check could not be started.");
        m_cbSource.EnableWindow(TRUE);
        if (CWnd* start = GetDlgItem(IDC_CHECK_START))
            start->EnableWindow(TRUE);
    }
}
