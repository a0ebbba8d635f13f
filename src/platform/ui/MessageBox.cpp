/*
 * Sends each message box to a replaceable handler, and falls back to standard error and a default
 * answer when none is set. The hook and the presenter sit in one process-wide structure behind one
 * mutex, and the hook wins when both are set. AfxMessageBox only adds a caption and a null owner
 * before it takes the same path.
 */
#include "platform/ui/MessageBox.h"

#include "platform/fs/Paths.h"

#include <cstdio>
#include <mutex>

namespace ui
{
namespace
{

struct Handlers
{
    std::mutex mutex;
    MessageBoxHandler hook;
    MessageBoxHandler presenter;
};

Handlers& TheHandlers()
{
    static Handlers handlers;
    return handlers;
}

MessageBoxHandler Swap(MessageBoxHandler Handlers::*slot, MessageBoxHandler next)
{
    auto& handlers = TheHandlers();
    std::lock_guard lock(handlers.mutex);
    // After the swap the parameter holds the former handler, which the caller can keep and put
    // back later.
    std::swap(handlers.*slot, next);
    return next;
}

} // namespace

MessageBoxHandler SetMessageBoxHook(MessageBoxHandler hook)
{
    return Swap(&Handlers::hook, std::move(hook));
}

MessageBoxHandler SetMessageBoxPresenter(MessageBoxHandler presenter)
{
    return Swap(&Handlers::presenter, std::move(presenter));
}

int DefaultAnswer(UINT type)
{
    // Rows with fewer than three buttons repeat their last one, so every index from 0 to 2 gives a
    // valid answer.
    static const int buttons[][3] = {
        {IDOK, IDOK, IDOK},            // MB_OK
        {IDOK, IDCANCEL, IDCANCEL},    // MB_OKCANCEL
        {IDABORT, IDRETRY, IDIGNORE},  // MB_ABORTRETRYIGNORE
        {IDYES, IDNO, IDCANCEL},       // MB_YESNOCANCEL
        {IDYES, IDNO, IDNO},           // MB_YESNO
        {IDRETRY, IDCANCEL, IDCANCEL}, // MB_RETRYCANCEL
    };
    const UINT kind = type & MB_TYPEMASK;
    // Kinds 6 to 15 pass the mask but have no row in the table.
    if (kind > MB_RETRYCANCEL)
        return IDOK;
    // MB_YESNO with MB_DEFBUTTON2 is 0x104: kind 4 and index 1, hence IDNO. An index above 2
    // counts as the first button.
    const UINT index = ((type & MB_DEFMASK) >> 8) > 2 ? 0 : (type & MB_DEFMASK) >> 8;
    return buttons[kind][index];
}

std::string ApplicationCaption()
{
    const std::string path = platform::fs::ModulePath();
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace ui

int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type)
{
    const ui::MessageBoxRequest request{owner, text, caption, type};
    ui::MessageBoxHandler handler;
    {
        auto& handlers = ui::TheHandlers();
        std::lock_guard lock(handlers.mutex);
        // The copy is called after the lock is released, because a handler may raise another box
        // or change the hook, and the mutex is not recursive.
        handler = handlers.hook ? handlers.hook : handlers.presenter;
    }
    if (handler)
        return handler(request);
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return ui::DefaultAnswer(type);
}

int AfxMessageBox(const std::string& text, UINT type)
{
    return MessageBox(nullptr, text, ui::ApplicationCaption(), type);
}
