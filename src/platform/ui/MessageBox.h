// Message boxes with the program's texts, icons and buttons. The Qt layer installs the
// presenter that shows them; a test installs a hook that answers them instead.
#pragma once

#include "platform/ui/WinTypes.h"

#include <functional>
#include <string>

// Buttons.
inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_RETRYCANCEL = 0x5;
inline constexpr UINT MB_TYPEMASK = 0xF;
// Icons.
inline constexpr UINT MB_ICONHAND = 0x10;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONASTERISK = 0x40;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr UINT MB_ICONMASK = 0xF0;
// Default button.
inline constexpr UINT MB_DEFBUTTON1 = 0x000;
inline constexpr UINT MB_DEFBUTTON2 = 0x100;
inline constexpr UINT MB_DEFBUTTON3 = 0x200;
inline constexpr UINT MB_DEFMASK = 0xF00;

// Answers.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

namespace ui
{

struct MessageBoxRequest
{
    HWND owner = nullptr;
    std::string text;
    std::string caption;
    UINT type = MB_OK;
};

// Answers a message box with one of the ID* values that its buttons allow.
using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;

// The hook answers every message box while it is set (tests); pass nullptr to clear.
// Returns the previous hook. Any thread; set it before the boxes are asked.
MessageBoxHandler SetMessageBoxHook(MessageBoxHandler hook);

// The presenter shows boxes when no hook is set (the Qt layer's, from start-up).
MessageBoxHandler SetMessageBoxPresenter(MessageBoxHandler presenter);

// The buttons a type offers, in order, and its default answer.
int DefaultAnswer(UINT type);

// The executable's base name, the caption of boxes raised through the framework.
std::string ApplicationCaption();

} // namespace ui

// Asks the question and returns the answer. With neither hook nor presenter the text
// goes to standard error and the default answer is returned, so a program without a
// screen never waits. Callable from any thread; the presenter decides where it shows.
int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type);

// MessageBox with the executable's base name as caption and no owner.
int AfxMessageBox(const std::string& text, UINT type = MB_OK);
