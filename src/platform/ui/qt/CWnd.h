// The window object of the ui layer: a Qt widget with a window handle (HWND) in the
// GUI-free window table, a message map, data exchange and the few window operations
// the program uses. Dialogs and pages create their controls from templates; a member
// object takes a control over by data exchange (DDX_Control), as subclassing does.
//
// Every member function must be called on the user-interface thread, except
// PostMessage and SendMessage, which any thread may call (a worker's SendMessage runs
// the handler on the user-interface thread while the worker waits).
#pragma once

#include "platform/ui/WinTypes.h"

#include <QMetaObject>
#include <QPoint>
#include <QRect>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPainter;
class QWidget;
class CDataExchange;

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_SHOWNORMAL = 1;

class CWnd
{
public:
    CWnd();
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // The window's handle while it has a window; null before and after.
    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }

    // The window this one lies in (a page's is its sheet); null for a top window.
    CWnd* GetParent() const { return m_parent; }
    // The control with this id in this window, or null. Owned by this window.
    CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const { return m_id; }

    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;
    // Returns TRUE when the window was disabled before.
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL ShowWindow(int nCmdShow);
    BOOL IsWindowVisible() const;
    QRect GetClientRect() const;
    void Invalidate(BOOL bErase = TRUE);
    void InvalidateRect(const QRect& rect, BOOL bErase = TRUE);
    void UpdateWindow();
    void SetFocus();
    // Mouse capture: the window gets every mouse event until ReleaseCapture.
    void SetCapture();
    static void ReleaseCapture();

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

    // Runs the data exchange: controls to members when bSaveAndValidate is TRUE,
    // members to controls otherwise. Returns TRUE.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // Sees every message posted to this window or to a window inside it before the
    // target's message map does. TRUE: the message is handled and goes no further.
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    // The message map first, then DefWindowProc.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual void DoDataExchange(CDataExchange* pDX);

    // Self-drawn controls: answer true when the window was drawn. The painter draws
    // on the window; the default draws nothing and the control looks as usual.
    virtual bool OnPaint(QPainter& dc);
    virtual void OnSize(UINT nType, int cx, int cy);
    virtual void OnLButtonDown(UINT nFlags, QPoint point);
    virtual void OnMouseMove(UINT nFlags, QPoint point);
    virtual void OnLButtonUp(UINT nFlags, QPoint point);

    // Takes over control `id` of `parent`: from now on GetDlgItem returns this object
    // and the control's messages and drawing reach it. FALSE when there is no such
    // control or this object has a window already.
    BOOL SubclassDlgItem(UINT id, CWnd* parent);

    // Makes a window of a registered class (WindowClass.h) at `rect` (pixels) inside
    // `parent` (a top window when null); it draws through OnPaint and takes mouse
    // input. FALSE when the class is unknown or the object has a window already.
    BOOL Create(const char* lpszClassName, const QRect& rect, QWidget* parent, UINT nID);

    // The widget behind the window (null without one); for the Qt layer and tests.
    QWidget* GetWidget() const { return m_widget; }
    // The window object that owns this widget, or null.
    static CWnd* FromWidget(const QWidget* widget);

    // Takes a control made inside this window's widget (ControlFactory.h): `initial`
    // becomes the control's window object, owned by this window, and GetDlgItem(id)
    // returns it until a member takes the control over (SubclassDlgItem).
    void AdoptControl(int id, QWidget* widget, std::unique_ptr<CWnd> initial);

    // Sends WM_COMMAND with the notification code to the parent, as controls do.
    void NotifyParent(UINT code);

protected:
    // Message map entries, set up in the constructors of the derived classes.
    void MapCommand(UINT id, std::function<void()> handler);
    void MapNotify(UINT id, UINT code, std::function<void()> handler);
    void MapMessage(UINT message, std::function<LRESULT(WPARAM, LPARAM)> handler);

    // Messages the message map does not handle; the controls' own behaviour.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // Gives this object the widget, registers its window handle and makes the object
    // the widget's owner. The widget's destruction ends the window. With ownsWidget
    // the object deletes the widget when it is destroyed itself.
    void AttachWidget(QWidget* widget, CWnd* parent, int id, bool ownsWidget = false);
    // Unregisters the window and deletes the widget (later, if it is in use).
    void DestroyWindow();

private:
    struct MapEntry
    {
        UINT message = 0;
        UINT id = 0;
        UINT code = 0;
        std::function<LRESULT(WPARAM, LPARAM)> handler;
    };
    struct Child;

    void ReleaseWindow();

    QWidget* m_widget = nullptr;
    CWnd* m_parent = nullptr;
    int m_id = 0;
    bool m_ownsWidget = false;
    QMetaObject::Connection m_destroyedConnection;
    std::vector<MapEntry> m_messageMap;
    std::vector<std::unique_ptr<Child>> m_children;
};
