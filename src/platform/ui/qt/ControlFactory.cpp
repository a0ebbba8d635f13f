/*
 * Turns each entry of a dialog template into a Qt widget paired with a window object.
 * CreateControls finds the table row for the entry's kind, converts its rectangle to pixels,
 * builds the widget, has the parent adopt it and then connects its signals. The connections
 * capture the widget and not its window object; Notify looks the holder up when a signal arrives,
 * so a control that is taken over later needs no rewiring.
 */
#include "platform/ui/qt/ControlFactory.h"

#include "platform/ui/Resources.h"
#include "platform/ui/qt/CButton.h"
#include "platform/ui/qt/CComboBox.h"
#include "platform/ui/qt/CListBox.h"
#include "platform/ui/qt/CProgressCtrl.h"
#include "platform/ui/qt/CStatic.h"
#include "platform/ui/qt/CWnd.h"
#include "platform/ui/qt/Fonts.h"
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

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace ui::qt
{
namespace
{

// Sends `code` to the parent of whichever window object holds `widget` now: the
// control's first object, or the member that took it over since.
void Notify(const QWidget* widget, UINT code)
{
    // Without a holder the notification is dropped. The holder supplies the id and the parent that
    // the message is sent to.
    if (CWnd* wnd = CWnd::FromWidget(widget))
        wnd->NotifyParent(code);
}

QWidget* MakeStatic(QWidget* parent, const ControlTemplate& control, const QRect& geometry)
{
    // The Qt parent owns the widget and deletes it; the same goes for the widgets made by the
    // other functions here.
    auto* label = new StaticWidget(parent);
    label->setText(QString::fromStdString(control.text));
    // A plain static passes mouse input on to the window beneath it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents, (control.style & CS_NOTIFY) == 0);
    label->setGeometry(geometry);
    return label;
}

QWidget* MakePicture(QWidget* parent, const ControlTemplate& control, const QRect& geometry)
{
    auto* label = new StaticWidget(parent);
    // The text holds the picture's resource id; anything else shows nothing.
    const UINT pictureId = static_cast<UINT>(std::strtoul(control.text.c_str(), nullptr, 10));
    // Text without leading digits converts to 0, which is looked up like any other id. A picture
    // that cannot be loaded gives a null pixmap, not an error, and the geometry below depends on
    // that.
    const QPixmap picture(QString::fromStdString(ResourceImagePath(pictureId)));
    label->setPixmap(picture);
    label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // A picture shows at its own size; without one the template's rectangle stays.
    label->setGeometry(picture.isNull() ? geometry : QRect(geometry.topLeft(), picture.size()));
    return label;
}

QWidget* MakePushButton(QWidget* parent, const ControlTemplate& control, const QRect& geometry)
{
    auto* button = new QPushButton(QString::fromStdString(control.text), parent);
    // In a dialog, Enter presses the default button. This flag is all that separates the two push
    // button kinds.
    button->setDefault(control.kind == ControlKind::DefPushButton);
    button->setGeometry(geometry);
    return button;
}

QWidget* MakeCheckBox(QWidget* parent, const ControlTemplate& control, const QRect& geometry)
{
    auto* box = new QCheckBox(QString::fromStdString(control.text), parent);
    box->setGeometry(geometry);
    return box;
}

// Serves two kinds: ComboBox gets an edit field, DropDownList only its list. WireComboBox tells
// them apart by whether a line edit exists.
QWidget* MakeComboBox(QWidget* parent, const ControlTemplate& control, const QRect& geometry)
{
    auto* combo = new ComboWidget(parent);
    combo->setEditable(control.kind == ControlKind::ComboBox);
    // Otherwise Enter in the edit field would add the typed text to the list.
    combo->setInsertPolicy(QComboBox::NoInsert);
    // Only stored on the widget; nothing is sorted here, and the initial entries are added in the
    // order of the text.
    combo->setProperty(kSortedProperty, (control.style & CS_SORT) != 0);
    // A combo box's template height is that of its open list.
    const int rowHeight = std::max(1, combo->fontMetrics().height());
    // A height of 100 pixels with rows of 16 shows 6 entries. The lower bounds of 1 prevent a
    // division by zero and a list without rows.
    combo->setMaxVisibleItems(std::max(1, geometry.height() / rowHeight));
    // A combo box's template text is its initial list, one entry per line.
    if (!control.text.empty())
        combo->addItems(QString::fromStdString(control.text).split(QLatin1Char('\n')));
    // The template height has gone into the list length, so the closed box takes its own preferred
    // height. That is asked for last, once the edit field and entries that can affect it are set.
    combo->setGeometry(geometry.x(), geometry.y(), geometry.width(), combo->sizeHint().height());
    return combo;
}

QWidget* MakeListBox(QWidget* parent, const ControlTemplate& control, const QRect& geometry)
{
    auto* list = new QListWidget(parent);
    list->setProperty(kSortedProperty, (control.style & CS_SORT) != 0);
    list->setGeometry(geometry);
    return list;
}

QWidget* MakeProgress(QWidget* parent, const ControlTemplate&, const QRect& geometry)
{
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setGeometry(geometry);
    return bar;
}

void WireButton(QWidget* widget)
{
    // `clicked` comes from user action or an explicit click, not from setting the check state in
    // code. The connection ends with the widget, so the captured pointer cannot outlive it.
    QObject::connect(static_cast<QAbstractButton*>(widget), &QAbstractButton::clicked,
                     [widget] { Notify(widget, BN_CLICKED); });
}

void WireComboBox(QWidget* widget)
{
    // Valid because both combo box rows of the table build their widget with MakeComboBox.
    auto* combo = static_cast<ComboWidget*>(widget);
    combo->onDropDown = [widget] { Notify(widget, CBN_DROPDOWN); };
    combo->onCloseUp = [widget] { Notify(widget, CBN_CLOSEUP); };
    // Emitted when the user picks an entry, even the one already selected, but not when code
    // changes the index.
    QObject::connect(combo, &QComboBox::activated, [widget] { Notify(widget, CBN_SELCHANGE); });
    if (QLineEdit* edit = combo->lineEdit())
    {
        edit->installEventFilter(InputFilter::Instance());
        // Reports typing only; text set by code does not trigger it.
        QObject::connect(edit, &QLineEdit::textEdited,
                         [widget] { Notify(widget, CBN_EDITCHANGE); });
    }
}

// Gives every control class a creation function with the same signature, so that its address fits
// the table. Deleting through the base pointer works because CWnd has a virtual destructor.
template <class Object> std::unique_ptr<CWnd> MakeObject()
{
    return std::make_unique<Object>();
}

struct ControlKindRow
{
    // The search key; rows are found by this value, so their order in the table does not matter.
    ControlKind kind;
    QWidget* (*makeWidget)(QWidget* parent, const ControlTemplate& control, const QRect& geometry);
    // Creates the object without a window; AdoptControl attaches the widget.
    std::unique_ptr<CWnd> (*makeObject)();
    void (*wire)(QWidget* widget); // the notifications the control sends; may be null
};

constexpr ControlKindRow kControlKinds[] = {
    {ControlKind::Static, MakeStatic, MakeObject<CStatic>, nullptr},
    {ControlKind::Picture, MakePicture, MakeObject<CStatic>, nullptr},
    {ControlKind::PushButton, MakePushButton, MakeObject<CButton>, WireButton},
    {ControlKind::DefPushButton, MakePushButton, MakeObject<CButton>, WireButton},
    {ControlKind::CheckBox, MakeCheckBox, MakeObject<CButton>, WireButton},
    {ControlKind::ComboBox, MakeComboBox, MakeObject<CComboBox>, WireComboBox},
    {ControlKind::DropDownList, MakeComboBox, MakeObject<CComboBox>, WireComboBox},
    {ControlKind::ListBox, MakeListBox, MakeObject<CListBox>, nullptr},
    {ControlKind::Progress, MakeProgress, MakeObject<CProgressCtrl>, nullptr},
};

const ControlKindRow& RowOf(ControlKind kind)
{
    const auto* row = std::find_if(std::begin(kControlKinds), std::end(kControlKinds),
                                   [kind](const ControlKindRow& r) { return r.kind == kind; });
    // Every kind a template can name has its row; a new kind without one is a
    // programming error, not a dialog to skip.
    if (row == std::end(kControlKinds))
        std::abort();
    return *row;
}

} // namespace

void CreateControls(CWnd& parent, const ui::DialogTemplate& dialog)
{
    QWidget* host = parent.GetWidget();
    if (host == nullptr)
        return;
    // Measured once from the host's font, so the font must be set before the controls are made.
    const BaseUnits units = DialogBaseUnits(host->font());
    // Creation order also becomes Qt's default tab order and stacking order.
    for (const ControlTemplate& control : dialog.controls)
    {
        const ControlKindRow& row = RowOf(control.kind);
        const QRect geometry =
            MapDialogRect(QRect(control.x, control.y, control.cx, control.cy), units);
        QWidget* widget = row.makeWidget(host, control, geometry);
        // Qt does not show a child added to a visible parent by itself. Under a hidden host, the
        // control appears together with the host.
        widget->setVisible((control.style & CS_HIDDEN) == 0);
        widget->setEnabled((control.style & CS_DISABLED) == 0);
        // Adopted before wiring, so the widget has a holder by the time its first notification can
        // arrive.
        parent.AdoptControl(control.id, widget, row.makeObject());
        if (row.wire != nullptr)
            row.wire(widget);
    }
}

} // namespace ui::qt
