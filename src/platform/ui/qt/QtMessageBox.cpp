/*
 * Turns a Win32-style message request into a QMessageBox and the pressed button back into its ID
 * value. The button rows and the icon are decoded from the type flags, and ShowHere builds and
 * runs the box from them. ShowMessageBox calls ShowHere directly on the user-interface thread;
 * from another thread it posts the call to the executor and blocks on a shared reply until the
 * answer is stored.
 */
#include "platform/ui/qt/QtMessageBox.h"

#include "platform/ui/qt/CWnd.h"
#include "platform/ui/qt/QtExecutor.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace ui::qt
{
namespace
{

struct ButtonRow
{
    int id;
    const char* text;
    QMessageBox::ButtonRole role;
};

std::vector<ButtonRow> ButtonsOf(UINT type)
{
    switch (type & MB_TYPEMASK)
    {
    case MB_OKCANCEL:
        return {{IDOK, "OK", QMessageBox::AcceptRole},
                {IDCANCEL, "Cancel", QMessageBox::RejectRole}};
    case MB_ABORTRETRYIGNORE:
        return {{IDABORT, "&Abort", QMessageBox::RejectRole},
                {IDRETRY, "&Retry", QMessageBox::AcceptRole},
                {IDIGNORE, "&Ignore", QMessageBox::AcceptRole}};
    case MB_YESNOCANCEL:
        return {{IDYES, "&Yes", QMessageBox::YesRole},
                {IDNO, "&No", QMessageBox::NoRole},
                {IDCANCEL, "Cancel", QMessageBox::RejectRole}};
    case MB_YESNO:
        return {{IDYES, "&Yes", QMessageBox::YesRole}, {IDNO, "&No", QMessageBox::NoRole}};
    case MB_RETRYCANCEL:
        return {{IDRETRY, "&Retry", QMessageBox::AcceptRole},
                {IDCANCEL, "Cancel", QMessageBox::RejectRole}};
    // A plain OK box and unknown types end here, so the list is never empty; ShowHere relies on
    // that when it computes rows.size() - 1.
    default:
        return {{IDOK, "OK", QMessageBox::AcceptRole}};
    }
}

QMessageBox::Icon IconOf(UINT type)
{
    switch (type & MB_ICONMASK)
    {
    case MB_ICONHAND:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONASTERISK:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

int ShowHere(const ui::MessageBoxRequest& request)
{
    QWidget* owner = nullptr;
    if (request.owner != nullptr)
        for (QWidget* widget : QApplication::allWidgets())
            if (CWnd* wnd = CWnd::FromWidget(widget); wnd && wnd->m_hWnd == request.owner)
                owner = widget->window();
    // Without an owner, or with a handle that no widget carries, the box attaches to the active
    // window; if that is null too, it has no parent.
    if (owner == nullptr)
        owner = QApplication::activeWindow();
    QMessageBox box(owner);
    box.setWindowTitle(QString::fromStdString(request.caption));
    box.setText(QString::fromStdString(request.text));
    // Text that looks like markup is shown literally instead of being interpreted by Qt.
    box.setTextFormat(Qt::PlainText);
    box.setIcon(IconOf(request.type));
    const auto rows = ButtonsOf(request.type);
    // Runs parallel to rows: buttons[i] is the button of rows[i], which the index loops below
    // depend on.
    std::vector<QPushButton*> buttons;
    for (const ButtonRow& row : rows)
        buttons.push_back(box.addButton(QString::fromLatin1(row.text), row.role));
    // The default-button flag holds its index in bits 8 and up: MB_DEFBUTTON2 is 0x100 and gives
    // 1. The index is clamped to the last row, so MB_DEFBUTTON3 on a Yes/No box gives 2, then 1,
    // the No button.
    const std::size_t defaultIndex =
        std::min<std::size_t>((request.type & MB_DEFMASK) >> 8, rows.size() - 1);
    box.setDefaultButton(buttons[defaultIndex]);
    // Escape answers as the close box of a Windows box does.
    int escapeId = ui::DefaultAnswer(request.type);
    // Cancel wins wherever it stands and No counts only while Cancel has not been found: in
    // Yes/No/Cancel, No is taken first and then replaced. With neither in the box, the default
    // answer stays.
    for (const ButtonRow& row : rows)
        if (row.id == IDCANCEL || (row.id == IDNO && escapeId != IDCANCEL))
            escapeId = row.id;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == escapeId)
            box.setEscapeButton(buttons[i]);
    box.exec();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (box.clickedButton() == buttons[i])
            return rows[i].id;
    return escapeId;
}

} // namespace

int ShowMessageBox(const ui::MessageBoxRequest& request)
{
    const auto executor = GuiExecutor();
    // Posting from the owner thread and then waiting would block the very thread that has to run
    // the posted call.
    if (executor->IsOwnerThread())
        return ShowHere(request);
    struct Reply
    {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        int answer = 0;
    };
    // Shared by the waiting thread and the posted call, so it lives until the later of the two
    // lets go, even if the waiter returns while notify_one is still running.
    auto reply = std::make_shared<Reply>();
    executor->Post(
        [reply, request]
        {
            const int answer = ShowHere(request);
            std::lock_guard lock(reply->mutex);
            reply->answer = answer;
            reply->done = true;
            reply->cv.notify_one();
        });
    std::unique_lock lock(reply->mutex);
    // The predicate covers spurious wake-ups and an answer that was stored before the wait began.
    reply->cv.wait(lock, [&] { return reply->done; });
    return reply->answer;
}

void InstallMessageBoxPresenter()
{
    ui::SetMessageBoxPresenter(&ShowMessageBox);
}

} // namespace ui::qt
