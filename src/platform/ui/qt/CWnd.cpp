/*
 * Ties each window object to a Qt widget and a window handle in AttachWidget and unties them in
 * ReleaseWindow, with a widget-to-object map recording who holds a widget now. Messages for the
 * handle enter through the lambda registered in AttachWidget, go on to WindowProc and end in the
 * first matching map entry or in DefWindowProc. A parent keeps a record for each adopted control,
 * and SubclassDlgItem hands the same widget from one object to another. The owner map and the
 * capture pointer are shared by all windows and have no lock.
 */
#include "platform/ui/qt/CWnd.h"

#include "platform/ui/Window.h"
#include "platform/ui/qt/CDataExchange.h"
#include "platform/ui/qt/QtExecutor.h"
#include "platform/ui/qt/internal/InputFilter.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <unordered_map>

// A control made from a template: the window object it starts with, and the one that
// took it over by data exchange, if any.
struct CWnd::Child
{
    int id = 0;
    // Stays the same when the control changes hands; only the window object attached to it
    // changes.
    QWidget* widget = nullptr;
    // Lives as long as the record, even after a takeover has left it without a window.
    std::unique_ptr<CWnd> initial;
    // Not owned. Points at `initial` until SubclassDlgItem replaces it.
    CWnd* current = nullptr;
};

namespace
{

std::unordered_map<const QWidget*, CWnd*>& Owners()
{
    static std::unordered_map<const QWidget*, CWnd*> owners;
    return owners;
}

CWnd* MouseCapture = nullptr;

} // namespace

CWnd::CWnd() = default;

CWnd::~CWnd()
{
    if (MouseCapture == this)
        MouseCapture = nullptr;
    // Members that took controls over are gone already and released their windows.
    m_children.clear();
    // Read before ReleaseWindow, which clears both fields. The delete comes last, when the
    // destroyed signal is already disconnected and cannot call back into this half-destroyed
    // object.
    QWidget* owned = m_ownsWidget ? m_widget : nullptr;
    ReleaseWindow();
    delete owned;
}

// Cuts the object loose from its handle and widget but leaves the widget alive. A second call
// finds nothing to release. The parent, id and message map keep their values.
void CWnd::ReleaseWindow()
{
    if (m_hWnd != nullptr)
        ui::DestroyWindowHandle(m_hWnd);
    m_hWnd = nullptr;
    QObject::disconnect(m_destroyedConnection);
    m_ownsWidget = false;
    if (m_widget != nullptr)
    {
        auto& owners = Owners();
        const auto it = owners.find(m_widget);
        // Another object may have attached to the widget since and overwritten the entry; a late
        // release here must not unregister the newer holder.
        if (it != owners.end() && it->second == this)
            owners.erase(it);
    }
    m_widget = nullptr;
}

void CWnd::AttachWidget(QWidget* widget, CWnd* parent, int id, bool ownsWidget)
{
    // An object holds one window at a time, so the old handle, map entry and signal connection go
    // before the fields are overwritten.
    ReleaseWindow();
    m_ownsWidget = ownsWidget;
    m_widget = widget;
    m_parent = parent;
    m_id = id;
    Owners()[widget] = this;
    m_hWnd = ui::CreateWindowHandle(
        [this](UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT
        {
            // Only posted messages are offered for pretranslation, first to this window and then
            // up the parent chain; the first TRUE ends it with result 0. Sent messages go straight
            // to WindowProc.
            if (ui::IsDeliveringPostedMessage())
            {
                // The filters share this copy. Changes they make to it do not reach WindowProc,
                // which gets the original values.
                MSG msg{m_hWnd, message, wParam, lParam};
                for (CWnd* wnd = this; wnd != nullptr; wnd = wnd->m_parent)
                    if (wnd->PreTranslateMessage(&msg))
                        return 0;
            }
            return WindowProc(message, wParam, lParam);
        },
        ui::qt::GuiExecutor());
    // Qt keeps one entry per filter object, so attaching again after a takeover does not deliver
    // events twice.
    widget->installEventFilter(ui::qt::InputFilter::Instance());
    m_destroyedConnection = QObject::connect(widget, &QObject::destroyed,
                                             [this, widget]
                                             {
                                                 // The widget is already being destroyed when this
                                                 // runs, so its address serves only as a key, and
                                                 // ownership is dropped first to rule out a second
                                                 // delete.
                                                 if (m_widget == widget)
                                                 {
                                                     m_ownsWidget = false;
                                                     ReleaseWindow();
                                                 }
                                             });
}

// Members that took controls over release them first, because those widgets die with their parent
// widget. The deletion waits for the event loop, so a handler of this very window may call this;
// hiding makes the window vanish at once.
void CWnd::DestroyWindow()
{
    QWidget* widget = m_widget;
    for (auto& child : m_children)
    {
        if (child->current != nullptr)
            child->current->ReleaseWindow();
    }
    m_children.clear();
    ReleaseWindow();
    if (widget != nullptr)
    {
        widget->hide();
        widget->deleteLater();
    }
}

// Looks up this exact widget and does not climb to its parents.
CWnd* CWnd::FromWidget(const QWidget* widget)
{
    const auto& owners = Owners();
    const auto it = owners.find(widget);
    return it == owners.end() ? nullptr : it->second;
}

CWnd* CWnd::GetDlgItem(int id) const
{
    // With duplicate ids the first control adopted wins; later ones cannot be reached by id.
    for (const auto& child : m_children)
        if (child->id == id)
            return child->current;
    return nullptr;
}

// The widget's type decides where the text goes. A child widget of no listed type keeps it in a
// dynamic property, from which GetWindowText reads it back.
void CWnd::SetWindowText(const std::string& text)
{
    const QString value = QString::fromStdString(text);
    if (m_widget == nullptr)
        return;
    if (auto* combo = qobject_cast<QComboBox*>(m_widget))
    {
        // A fixed list can only select an entry: the match ignores case, and text that is not in
        // the list gives index -1, which clears the selection.
        if (combo->isEditable())
            combo->setEditText(value);
        else
            combo->setCurrentIndex(combo->findText(value, Qt::MatchFixedString));
    }
    else if (auto* label = qobject_cast<QLabel*>(m_widget))
    {
        label->setText(value);
        label->update();
    }
    else if (auto* button = qobject_cast<QAbstractButton*>(m_widget))
        button->setText(value);
    else if (m_widget->isWindow())
        m_widget->setWindowTitle(value);
    else
        m_widget->setProperty("windowText", value);
}

std::string CWnd::GetWindowText() const
{
    if (m_widget == nullptr)
        return {};
    if (const auto* combo = qobject_cast<const QComboBox*>(m_widget))
        return combo->currentText().toStdString();
    if (const auto* label = qobject_cast<const QLabel*>(m_widget))
        return label->text().toStdString();
    if (const auto* button = qobject_cast<const QAbstractButton*>(m_widget))
        return button->text().toStdString();
    if (m_widget->isWindow())
        return m_widget->windowTitle().toStdString();
    return m_widget->property("windowText").toString().toStdString();
}

BOOL CWnd::EnableWindow(BOOL enable)
{
    if (m_widget == nullptr)
        return FALSE;
    // Qt also counts disabled ancestors, so a control can report TRUE here because its parent was
    // disabled.
    const BOOL wasDisabled = m_widget->isEnabled() ? FALSE : TRUE;
    m_widget->setEnabled(enable != FALSE);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const
{
    return m_widget != nullptr && m_widget->isEnabled() ? TRUE : FALSE;
}

BOOL CWnd::ShowWindow(int nCmdShow)
{
    if (m_widget == nullptr)
        return FALSE;
    // False as well while an ancestor is hidden, for example in a dialog not shown yet.
    const BOOL wasVisible = m_widget->isVisible() ? TRUE : FALSE;
    m_widget->setVisible(nCmdShow != SW_HIDE);
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const
{
    return m_widget != nullptr && m_widget->isVisible() ? TRUE : FALSE;
}

QRect CWnd::GetClientRect() const
{
    return m_widget != nullptr ? m_widget->rect() : QRect();
}

void CWnd::Invalidate(BOOL)
{
    if (m_widget != nullptr)
        m_widget->update();
}

void CWnd::InvalidateRect(const QRect& rect, BOOL)
{
    if (m_widget != nullptr)
        m_widget->update(rect);
}

void CWnd::UpdateWindow()
{
    if (m_widget != nullptr)
        m_widget->repaint();
}

void CWnd::SetFocus()
{
    if (m_widget != nullptr)
        m_widget->setFocus();
}

void CWnd::SetCapture()
{
    // Recorded even when the widget is not visible and no grab takes place.
    MouseCapture = this;
    // A widget that takes a press keeps the mouse until the release; an explicit
    // grab is only possible for a window on the screen.
    if (m_widget != nullptr && m_widget->isVisible())
        m_widget->grabMouse();
}

void CWnd::ReleaseCapture()
{
    // Works from the recorded window, whichever object called SetCapture last. The record is
    // cleared even if there was no grab to end.
    if (MouseCapture != nullptr && MouseCapture->m_widget != nullptr &&
        MouseCapture->m_widget->isVisible())
        MouseCapture->m_widget->releaseMouse();
    MouseCapture = nullptr;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::SendMessage(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::PostMessage(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange exchange(this, bSaveAndValidate);
    DoDataExchange(&exchange);
    return TRUE;
}

BOOL CWnd::PreTranslateMessage(MSG*)
{
    return FALSE;
}

// The first matching entry wins. Entries made in a base class constructor come before those of the
// derived class, so they take precedence. A handler runs from inside the vector, so the map must
// not grow meanwhile.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    for (const auto& entry : m_messageMap)
    {
        if (entry.message != message)
            continue;
        // A command carries the control id in the low word and the notification code in the high
        // word; both must match.
        if (message == WM_COMMAND && (entry.id != LOWORD(wParam) || entry.code != HIWORD(wParam)))
            continue;
        return entry.handler(wParam, lParam);
    }
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT, WPARAM, LPARAM)
{
    return 0;
}

void CWnd::DoDataExchange(CDataExchange*) {}

bool CWnd::OnPaint(QPainter&)
{
    return false;
}

void CWnd::OnSize(UINT, int, int) {}
void CWnd::OnLButtonDown(UINT, QPoint) {}
void CWnd::OnMouseMove(UINT, QPoint) {}
void CWnd::OnLButtonUp(UINT, QPoint) {}

void CWnd::MapCommand(UINT id, std::function<void()> handler)
{
    MapNotify(id, BN_CLICKED, std::move(handler));
}

void CWnd::MapNotify(UINT id, UINT code, std::function<void()> handler)
{
    m_messageMap.push_back(MapEntry{WM_COMMAND, id, code,
                                    [handler](WPARAM, LPARAM) -> LRESULT
                                    {
                                        handler();
                                        return 0;
                                    }});
}

void CWnd::MapMessage(UINT message, std::function<LRESULT(WPARAM, LPARAM)> handler)
{
    // The zero id and code are compared for WM_COMMAND only, so other messages match on their
    // number alone.
    m_messageMap.push_back(MapEntry{message, 0, 0, std::move(handler)});
}

void CWnd::NotifyParent(UINT code)
{
    // Sent, not posted: the parent's handler has finished when this returns.
    if (m_parent != nullptr)
        ::SendMessage(m_parent->m_hWnd, WM_COMMAND, MAKEWPARAM(static_cast<UINT>(m_id), code),
                      reinterpret_cast<LPARAM>(m_hWnd));
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    if (parent == nullptr || m_hWnd != nullptr)
        return FALSE;
    for (auto& child : parent->m_children)
    {
        if (child->id != static_cast<int>(id))
            continue;
        // The previous holder lets go before this object attaches, so the widget never has two
        // handles. The control gets a new handle, and one saved earlier is no longer valid.
        if (child->current != nullptr)
            child->current->ReleaseWindow();
        AttachWidget(child->widget, parent, child->id);
        child->current = this;
        // Typing in an editable combo box goes to its inner line edit, which the filter on the
        // combo box itself does not see.
        if (const auto* combo = qobject_cast<const QComboBox*>(child->widget);
            combo && combo->lineEdit())
            combo->lineEdit()->installEventFilter(ui::qt::InputFilter::Instance());
        return TRUE;
    }
    return FALSE;
}

void CWnd::AdoptControl(int id, QWidget* widget, std::unique_ptr<CWnd> initial)
{
    auto child = std::make_unique<Child>();
    child->id = id;
    child->widget = widget;
    // Attached while `initial` still holds the object, so it must not be null. Moving the pointer
    // into the record afterwards leaves the object's address unchanged.
    initial->AttachWidget(widget, this, id);
    child->current = initial.get();
    child->initial = std::move(initial);
    m_children.push_back(std::move(child));
}
