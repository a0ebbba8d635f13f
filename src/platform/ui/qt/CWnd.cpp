#include "platform/ui/qt/CWnd.h"

#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"
#include "platform/ui/qt/CButton.h"
#include "platform/ui/qt/CComboBox.h"
#include "platform/ui/qt/CDataExchange.h"
#include "platform/ui/qt/CListBox.h"
#include "platform/ui/qt/CProgressCtrl.h"
#include "platform/ui/qt/CStatic.h"
#include "platform/ui/qt/Fonts.h"
#include "platform/ui/qt/QtExecutor.h"
#include "platform/ui/qt/internal/ComboWidget.h"
#include "platform/ui/qt/internal/InputFilter.h"
#include "platform/ui/qt/internal/ListOrder.h"
#include "platform/ui/qt/internal/StaticWidget.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <cstdlib>
#include <unordered_map>

// A control made from a template: the window object it starts with, and the one that
// took it over by data exchange, if any.
struct CWnd::Child
{
    int id = 0;
    QWidget* widget = nullptr;
    std::unique_ptr<CWnd> initial;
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
    QWidget* owned = m_ownsWidget ? m_widget : nullptr;
    ReleaseWindow();
    delete owned;
}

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
        if (it != owners.end() && it->second == this)
            owners.erase(it);
    }
    m_widget = nullptr;
}

void CWnd::AttachWidget(QWidget* widget, CWnd* parent, int id, bool ownsWidget)
{
    ReleaseWindow();
    m_ownsWidget = ownsWidget;
    m_widget = widget;
    m_parent = parent;
    m_id = id;
    Owners()[widget] = this;
    m_hWnd = ui::CreateWindowHandle(
        [this](UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT
        {
            if (ui::IsDeliveringPostedMessage())
            {
                MSG msg{m_hWnd, message, wParam, lParam};
                for (CWnd* wnd = this; wnd != nullptr; wnd = wnd->m_parent)
                    if (wnd->PreTranslateMessage(&msg))
                        return 0;
            }
            return WindowProc(message, wParam, lParam);
        },
        ui::qt::GuiExecutor());
    widget->installEventFilter(ui::qt::InputFilter::Instance());
    m_destroyedConnection = QObject::connect(widget, &QObject::destroyed,
                                             [this, widget]
                                             {
                                                 if (m_widget == widget)
                                                 {
                                                     m_ownsWidget = false;
                                                     ReleaseWindow();
                                                 }
                                             });
}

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

CWnd* CWnd::FromWidget(const QWidget* widget)
{
    const auto& owners = Owners();
    const auto it = owners.find(widget);
    return it == owners.end() ? nullptr : it->second;
}

CWnd* CWnd::GetDlgItem(int id) const
{
    for (const auto& child : m_children)
        if (child->id == id)
            return child->current;
    return nullptr;
}

void CWnd::SetWindowText(const std::string& text)
{
    const QString value = QString::fromStdString(text);
    if (m_widget == nullptr)
        return;
    if (auto* combo = qobject_cast<QComboBox*>(m_widget))
    {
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
    MouseCapture = this;
    // A widget that takes a press keeps the mouse until the release; an explicit
    // grab is only possible for a window on the screen.
    if (m_widget != nullptr && m_widget->isVisible())
        m_widget->grabMouse();
}

void CWnd::ReleaseCapture()
{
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

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    for (const auto& entry : m_messageMap)
    {
        if (entry.message != message)
            continue;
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
    m_messageMap.push_back(MapEntry{message, 0, 0, std::move(handler)});
}

void CWnd::NotifyParent(UINT code)
{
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
        if (child->current != nullptr)
            child->current->ReleaseWindow();
        AttachWidget(child->widget, parent, child->id);
        child->current = this;
        if (const auto* combo = qobject_cast<const QComboBox*>(child->widget);
            combo && combo->lineEdit())
            combo->lineEdit()->installEventFilter(ui::qt::InputFilter::Instance());
        return TRUE;
    }
    return FALSE;
}

void CWnd::CreateControls(const ui::DialogTemplate& dialog)
{
    if (m_widget == nullptr)
        return;
    const ui::qt::BaseUnits units = ui::qt::DialogBaseUnits(m_widget->font());
    for (const ui::ControlTemplate& control : dialog.controls)
    {
        const QRect geometry =
            ui::qt::MapDialogRect(QRect(control.x, control.y, control.cx, control.cy), units);
        const QString text = QString::fromStdString(control.text);
        auto child = std::make_unique<Child>();
        child->id = control.id;
        QWidget* widget = nullptr;
        std::unique_ptr<CWnd> initial;
        switch (control.kind)
        {
        case ui::ControlKind::Static:
        {
            auto* label = new ui::qt::StaticWidget(m_widget);
            label->setText(text);
            // A plain static passes mouse input on to the window beneath it.
            label->setAttribute(Qt::WA_TransparentForMouseEvents,
                                (control.style & ui::CS_NOTIFY) == 0);
            widget = label;
            initial = std::make_unique<CStatic>();
            break;
        }
        case ui::ControlKind::Picture:
        {
            auto* label = new ui::qt::StaticWidget(m_widget);
            // The text holds the picture's resource id; anything else shows nothing.
            const UINT pictureId =
                static_cast<UINT>(std::strtoul(control.text.c_str(), nullptr, 10));
            const QPixmap picture(QString::fromStdString(ui::ResourceImagePath(pictureId)));
            label->setPixmap(picture);
            label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
            widget = label;
            initial = std::make_unique<CStatic>();
            if (!picture.isNull())
            {
                widget->setGeometry(QRect(geometry.topLeft(), picture.size()));
                child->widget = widget;
            }
            break;
        }
        case ui::ControlKind::PushButton:
        case ui::ControlKind::DefPushButton:
        {
            auto* button = new QPushButton(text, m_widget);
            button->setDefault(control.kind == ui::ControlKind::DefPushButton);
            widget = button;
            initial = std::make_unique<CButton>();
            break;
        }
        case ui::ControlKind::CheckBox:
        {
            auto* box = new QCheckBox(text, m_widget);
            widget = box;
            initial = std::make_unique<CButton>();
            break;
        }
        case ui::ControlKind::ComboBox:
        case ui::ControlKind::DropDownList:
        {
            auto* combo = new ui::qt::ComboWidget(m_widget);
            combo->setEditable(control.kind == ui::ControlKind::ComboBox);
            combo->setInsertPolicy(QComboBox::NoInsert);
            combo->setProperty(ui::qt::kSortedProperty, (control.style & ui::CS_SORT) != 0);
            const int rowHeight = std::max(1, combo->fontMetrics().height());
            combo->setMaxVisibleItems(std::max(1, geometry.height() / rowHeight));
            // A combo box's template text is its initial list, one entry per line.
            if (!text.isEmpty())
                combo->addItems(text.split(QLatin1Char('\n')));
            widget = combo;
            initial = std::make_unique<CComboBox>();
            break;
        }
        case ui::ControlKind::ListBox:
        {
            auto* list = new QListWidget(m_widget);
            list->setProperty(ui::qt::kSortedProperty, (control.style & ui::CS_SORT) != 0);
            widget = list;
            initial = std::make_unique<CListBox>();
            break;
        }
        case ui::ControlKind::Progress:
        {
            auto* bar = new QProgressBar(m_widget);
            bar->setRange(0, 100);
            bar->setValue(0);
            bar->setTextVisible(false);
            widget = bar;
            initial = std::make_unique<CProgressCtrl>();
            break;
        }
        }
        if (child->widget == nullptr)
        {
            child->widget = widget;
            if (control.kind == ui::ControlKind::ComboBox ||
                control.kind == ui::ControlKind::DropDownList)
                // A combo box's template height is that of its open list.
                widget->setGeometry(geometry.x(), geometry.y(), geometry.width(),
                                    widget->sizeHint().height());
            else
                widget->setGeometry(geometry);
        }
        widget->setVisible((control.style & ui::CS_HIDDEN) == 0);
        widget->setEnabled((control.style & ui::CS_DISABLED) == 0);
        initial->AttachWidget(widget, this, control.id);
        child->current = initial.get();
        child->initial = std::move(initial);
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            QObject::connect(button, &QAbstractButton::clicked,
                             [widget]
                             {
                                 if (CWnd* wnd = FromWidget(widget))
                                     wnd->NotifyParent(BN_CLICKED);
                             });
        if (auto* combo = dynamic_cast<ui::qt::ComboWidget*>(widget))
        {
            combo->onDropDown = [widget]
            {
                if (CWnd* wnd = FromWidget(widget))
                    wnd->NotifyParent(CBN_DROPDOWN);
            };
            combo->onCloseUp = [widget]
            {
                if (CWnd* wnd = FromWidget(widget))
                    wnd->NotifyParent(CBN_CLOSEUP);
            };
            QObject::connect(combo, &QComboBox::activated,
                             [widget]
                             {
                                 if (CWnd* wnd = FromWidget(widget))
                                     wnd->NotifyParent(CBN_SELCHANGE);
                             });
            if (QLineEdit* edit = combo->lineEdit())
            {
                edit->installEventFilter(ui::qt::InputFilter::Instance());
                QObject::connect(edit, &QLineEdit::textEdited,
                                 [widget]
                                 {
                                     if (CWnd* wnd = FromWidget(widget))
                                         wnd->NotifyParent(CBN_EDITCHANGE);
                                 });
            }
        }
        m_children.push_back(std::move(child));
    }
}
