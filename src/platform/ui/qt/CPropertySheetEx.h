// A property sheet in the wizard-97 style: pages shown one at a time in the order
// they were added; a header banner with the page's title and subtitle above interior
// pages, the watermark beside pages with PSP_HIDEHEADER; Back, Next (or Finish in its
// place) and Cancel. Pages set the buttons by posting PSM_SETWIZBUTTONS to the sheet.
// User-interface thread, except that any thread may post to the sheet's window.
#pragma once

#include "platform/ui/MessageBox.h"
#include "platform/ui/qt/CPropertyPageEx.h"
#include "platform/ui/qt/CWnd.h"

#include <QPixmap>

#include <vector>

struct PROPSHEETHEADER
{
    DWORD dwFlags = 0;
};

// The ids of the sheet's buttons (GetDlgItem finds them) and PressButton's codes.
inline constexpr int ID_WIZBACK = 0x3023;
inline constexpr int ID_WIZNEXT = 0x3024;
inline constexpr int PSBTN_BACK = 0;
inline constexpr int PSBTN_NEXT = 1;
inline constexpr int PSBTN_FINISH = 2;
inline constexpr int PSBTN_CANCEL = 5;

class CPropertySheetEx : public CWnd
{
public:
    // The bitmaps are borrowed: they must live as long as the sheet's window.
    CPropertySheetEx(const char* pszCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0,
                     HBITMAP hbmWatermark = nullptr, HPALETTE hpalWatermark = nullptr,
                     HBITMAP hbmHeader = nullptr);
    ~CPropertySheetEx() override;

    PROPSHEETHEADER m_psh;

    // The page is borrowed; add every page before the window is made.
    void AddPage(CPropertyPageEx* pPage);
    void SetWizardMode();

    // Makes the window, shows the start page and waits until Finish or Cancel;
    // returns ID_WIZFINISH or IDCANCEL (-1 when no page could be shown).
    int DoModal();
    // Makes the window and shows it without waiting (tests drive it); FALSE when no
    // page could be shown. IsEnded and GetResult tell how it ended.
    BOOL Create();
    bool IsEnded() const { return m_ended; }
    int GetResult() const { return m_result; }

    // Runs once the window and the start page exist; the base does nothing more.
    virtual BOOL OnInitDialog();

    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPageEx* GetPage(int index) const;
    CPropertyPageEx* GetActivePage() const;
    int GetActiveIndex() const { return m_active; }
    BOOL SetActivePage(int index);

    // The PSWIZB_ bits; PSWIZB_FINISH shows Finish in Next's place.
    void SetWizardButtons(DWORD dwFlags);
    // As if the user pressed the button (PSBTN_ codes).
    void PressButton(int nButton);

    bool OnPaint(QPainter& dc) override;

protected:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    BOOL MakeWindow();
    void End(int result);
    int IndexOfTemplate(UINT id) const;
    void PlaceActivePage();

    std::string m_strCaption;
    UINT m_nStartPage;
    QPixmap m_watermark;
    QPixmap m_header;
    std::vector<CPropertyPageEx*> m_pages;
    int m_active = -1;
    bool m_ended = false;
    bool m_modal = false;
    int m_result = IDCANCEL;
    int m_pageWidth = 0;
    int m_pageHeight = 0;
    int m_headerHeight = 0;
    QWidget* m_pageArea = nullptr;
    CWnd* m_back = nullptr;
    CWnd* m_next = nullptr;
    CWnd* m_finish = nullptr;
    CWnd* m_cancel = nullptr;
};
