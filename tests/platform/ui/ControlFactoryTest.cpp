// The controls a dialog template makes: per kind the widget, the window object it
// starts with, the template's styles, and the notification its parent receives.
#include "GuiTest.h"

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/Window.h"
#include "platform/ui/qt/CButton.h"
#include "platform/ui/qt/CComboBox.h"
#include "platform/ui/qt/CListBox.h"
#include "platform/ui/qt/CProgressCtrl.h"
#include "platform/ui/qt/CStatic.h"
#include "platform/ui/qt/ControlFactory.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

namespace
{

// A window that records the notifications its controls send it.
class ParentWindow : public CWnd
{
public:
    // Every WM_COMMAND is noted before the base class handles it, so a notification is on record
    // whatever CWnd makes of it. The low word of wParam is taken as the control's id and the high
    // word as the notification code; lParam is not kept.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_COMMAND)
            commands.push_back({LOWORD(wParam), HIWORD(wParam)});
        return CWnd::WindowProc(message, wParam, lParam);
    }
    struct Command
    {
        UINT id;
        UINT code;
        // The defaulted comparison lets the tests compare one entry, or a whole vector of them,
        // with EXPECT_EQ.
        bool operator==(const Command&) const = default;
    };
    // In order of arrival and never cleared, so the tests count from the start: a second click
    // must bring the size to exactly 2.
    std::vector<Command> commands;
};

class ControlFactory : public testsupport::GuiTest
{
protected:
    // The window class has to be registered before Create can use it. If Create fails, the ASSERT
    // is a fatal failure in SetUp and googletest skips the test's body, so no test runs with a
    // parent that has no window.
    void SetUp() override
    {
        GuiTest::SetUp();
        testsupport::RegisterWindowClass("CONTROL_HOST");
        ASSERT_TRUE(m_parent.Create("CONTROL_HOST", QRect(0, 0, 400, 300), nullptr, 1));
    }

    // Sends a template with a single control through CreateControls, then finds the result by its
    // id, 100. The id is fixed, so a test calls this once per parent; one that needs a second
    // control makes another window. Callers check the pointer before they rely on the control.
    CWnd* Make(ui::ControlKind kind, DWORD style = 0, const std::string& text = "Text")
    {
        ui::DialogTemplate dialog;
        dialog.controls.push_back(ui::ControlTemplate{100, kind, text, 10, 10, 60, 40, style});
        ui::qt::CreateControls(m_parent, dialog);
        return m_parent.GetDlgItem(100);
    }

    // googletest builds a new fixture for each test, so the parent starts without controls and
    // with an empty list of commands.
    ParentWindow m_parent;
};

// One row of the table below: what to create, and two independent checks, one on the window object
// and one on the Qt widget behind it. They are std::function because the rows mix template
// functions with lambdas.
struct KindCase
{
    const char* name;
    ui::ControlKind kind;
    std::function<bool(CWnd*)> isObject;
    std::function<bool(QWidget*)> isWidget;
};

// A dynamic_cast also accepts derived classes, and a null pointer gives false instead of a crash.
template <class T> bool Is(CWnd* wnd)
{
    return dynamic_cast<T*>(wnd) != nullptr;
}

template <class T> bool IsWidget(QWidget* widget)
{
    return qobject_cast<T*>(widget) != nullptr;
}

// Each kind must give a pair that belongs together: the right window object, and the right widget
// under it. Where the widget's class is not enough to tell two kinds apart, the row also checks a
// property: default for the button, editable for the two combo boxes.
TEST_F(ControlFactory, EveryKindMakesItsWidgetAndWindowObject)
{
    const KindCase cases[] = {
        {"static", ui::ControlKind::Static, Is<CStatic>, IsWidget<QLabel>},
        {"picture", ui::ControlKind::Picture, Is<CStatic>, IsWidget<QLabel>},
        {"push button", ui::ControlKind::PushButton, Is<CButton>, IsWidget<QPushButton>},
        {"default button", ui::ControlKind::DefPushButton, Is<CButton>,
         [](QWidget* w)
         { return IsWidget<QPushButton>(w) && qobject_cast<QPushButton*>(w)->isDefault(); }},
        {"check box", ui::ControlKind::CheckBox, Is<CButton>,
         [](QWidget* w) {
             // The order matters: && stops at a failed cast, so the second cast is dereferenced
             // only when it is known to succeed.
             return IsWidget<QAbstractButton>(w) &&
                    qobject_cast<QAbstractButton*>(w)->isCheckable();
         }},
        {"combo box", ui::ControlKind::ComboBox, Is<CComboBox>,
         [](QWidget* w)
         { return IsWidget<QComboBox>(w) && qobject_cast<QComboBox*>(w)->isEditable(); }},
        {"drop-down list", ui::ControlKind::DropDownList, Is<CComboBox>,
         [](QWidget* w)
         { return IsWidget<QComboBox>(w) && !qobject_cast<QComboBox*>(w)->isEditable(); }},
        {"list box", ui::ControlKind::ListBox, Is<CListBox>, IsWidget<QListWidget>},
        {"progress bar", ui::ControlKind::Progress, Is<CProgressCtrl>, IsWidget<QProgressBar>},
    };
    for (const KindCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new parent for each row, because every control here has id 100 and GetDlgItem must
        // find the one just made.
        ParentWindow parent;
        ASSERT_TRUE(parent.Create("CONTROL_HOST", QRect(0, 0, 400, 300), nullptr, 1));
        ui::DialogTemplate dialog;
        dialog.controls.push_back(ui::ControlTemplate{100, c.kind, "Text", 10, 10, 60, 40, 0});
        ui::qt::CreateControls(parent, dialog);
        CWnd* control = parent.GetDlgItem(100);
        // Fatal, because the checks below dereference the control.
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(c.isObject(control));
        EXPECT_TRUE(c.isWidget(control->GetWidget()));
        EXPECT_EQ(control->GetParent(), &parent);
        EXPECT_EQ(control->GetDlgCtrlID(), 100);
        // The window objects and the widgets each have a parent link of their own, so both are
        // compared: a control could be right in one tree and wrong in the other.
        EXPECT_EQ(control->GetWidget()->parentWidget(), parent.GetWidget());
        EXPECT_NE(control->m_hWnd, nullptr);
    }
}

TEST_F(ControlFactory, TemplateStylesHideAndDisable)
{
    CWnd* hidden = Make(ui::ControlKind::PushButton, ui::CS_HIDDEN);
    ASSERT_NE(hidden, nullptr);
    // A Qt child is not visible before its parent is shown. Without this the next check would hold
    // for any control, hidden by its style or not.
    m_parent.GetWidget()->show();
    EXPECT_FALSE(hidden->IsWindowVisible());
    EXPECT_TRUE(hidden->IsWindowEnabled());
    ParentWindow other;
    ASSERT_TRUE(other.Create("CONTROL_HOST", QRect(0, 0, 400, 300), nullptr, 1));
    ui::DialogTemplate dialog;
    dialog.controls.push_back(
        ui::ControlTemplate{7, ui::ControlKind::CheckBox, "x", 0, 0, 50, 10, ui::CS_DISABLED});
    ui::qt::CreateControls(other, dialog);
    other.GetWidget()->show();
    // The two styles are independent: a hidden control stays enabled, and a disabled one is still
    // visible.
    EXPECT_TRUE(other.GetDlgItem(7)->IsWindowVisible());
    EXPECT_FALSE(other.GetDlgItem(7)->IsWindowEnabled());
}

TEST_F(ControlFactory, ControlsNotifyTheirParentAlsoAfterATakeOver)
{
    CWnd* button = Make(ui::ControlKind::CheckBox);
    ASSERT_NE(button, nullptr);
    // QAbstractButton::click() emits its signals before it returns, so the notification can be
    // checked at once, without running the event loop.
    qobject_cast<QAbstractButton*>(button->GetWidget())->click();
    ASSERT_EQ(m_parent.commands.size(), 1U);
    EXPECT_EQ(m_parent.commands[0], (ParentWindow::Command{100, BN_CLICKED}));

    // A member that takes the control over receives its messages; the parent still
    // hears the notification.
    CButton member;
    ASSERT_TRUE(member.SubclassDlgItem(100, &m_parent));
    // From here the parent's lookup yields the member in place of the object the factory made, so
    // the test goes on through `member` and no longer uses `button`.
    EXPECT_EQ(m_parent.GetDlgItem(100), &member);
    qobject_cast<QAbstractButton*>(member.GetWidget())->click();
    // Two in total means exactly one for this click; a connection left over beside a new one would
    // have made it three.
    ASSERT_EQ(m_parent.commands.size(), 2U);
    EXPECT_EQ(m_parent.commands[1], (ParentWindow::Command{100, BN_CLICKED}));
}

TEST_F(ControlFactory, AnEditableComboBoxReportsTypingAndChoosing)
{
    CWnd* control = Make(ui::ControlKind::ComboBox);
    auto* combo = qobject_cast<QComboBox*>(control->GetWidget());
    ASSERT_NE(combo, nullptr);
    // Qt makes the first item added to an empty combo box the current one. The exact comparison at
    // the end proves that filling the list is not reported to the parent.
    combo->addItem("one");
    combo->addItem("two");
    QTest::keyClicks(combo->lineEdit(), "t");
    // Qt emits activated when the user picks an entry, so emitting it here stands for a choice
    // without opening the list.
    emit combo->activated(1);
    const std::vector<ParentWindow::Command> expected = {{100, CBN_EDITCHANGE},
                                                         {100, CBN_SELCHANGE}};
    // Comparing the whole vector checks the order too, and that nothing else was sent.
    EXPECT_EQ(m_parent.commands, expected);
}

TEST_F(ControlFactory, APictureWithoutItsResourceKeepsTheTemplatesRectangle)
{
    CWnd* picture = Make(ui::ControlKind::Picture, 0, "no such picture");
    ASSERT_NE(picture, nullptr);
    // With no picture to show, the label has a null pixmap, and a size taken from it would be
    // empty. The checks ask only for a width and height above zero, as the pixels depend on the
    // dialog's font.
    EXPECT_TRUE(qobject_cast<QLabel*>(picture->GetWidget())->pixmap().isNull());
    EXPECT_GT(picture->GetWidget()->width(), 0);
    EXPECT_GT(picture->GetWidget()->height(), 0);
}

} // namespace
