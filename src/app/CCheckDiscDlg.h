// "Check a Disc": the person picks a drive or a disc image file and presses Check; the
// check (check::CheckDisc) runs on a worker thread, its progress fills the bar, and the
// result appears in plain words, the damaged documents by name. It only reads the disc.
//
// User-interface thread. Closing the dialog during a check stops it; the worker keeps
// what it shares with the dialog alive by itself, so a late report finds a dead window
// handle and does nothing.
#pragma once

#include "platform/ui/qt/CComboBox.h"
#include "platform/ui/qt/CDialog.h"
#include "platform/ui/qt/CListBox.h"
#include "platform/ui/qt/CProgressCtrl.h"

#include <memory>
#include <string>

// The worker's reports: wParam the percentage done; and the end of the check.
inline constexpr UINT WM_CHECK_PROGRESS = WM_USER + 20;
inline constexpr UINT WM_CHECK_DONE = WM_USER + 21;

// The last entry of the source list: a disc image file, chosen in a file dialog.
inline constexpr const char* kImageFileEntry = "Disc image file...";

class CCheckDiscDlg : public CDialog
{
public:
    explicit CCheckDiscDlg(CWnd* pParent = nullptr);
    ~CCheckDiscDlg() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnCancel() override;

    // Starts a check of `source` (a path); the Check button does this with the chosen
    // entry. Ignored while a check runs.
    void StartCheck(const std::string& source);
    bool Checking() const;

    CComboBox m_cbSource;
    CProgressCtrl m_progress;
    CListBox m_lbResult;

    struct Shared;

private:
    void OnCheck();
    std::shared_ptr<Shared> m_shared;
};
