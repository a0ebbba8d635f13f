// The file dialog (the program uses its save mode): Qt's own dialog, never the
// desktop's, so it looks the same everywhere and never changes the working folder.
// Tests answer it through the file dialog hook. User-interface thread.
#pragma once

#include "platform/ui/qt/CWnd.h"

#include <functional>
#include <optional>

inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_CREATEPROMPT = 0x00002000;
inline constexpr DWORD OFN_EXPLORER = 0x00080000;
inline constexpr DWORD OFN_LONGNAMES = 0x00200000;
inline constexpr DWORD OFN_ENABLESIZING = 0x00800000;

// What the dialog is asked; the hook sees it as it stands when DoModal runs.
struct OPENFILENAME
{
    DWORD Flags = 0;
    std::string lpstrInitialDir;
    std::string lpstrTitle;
};

class CFileDialog
{
public:
    // The filter is "Description|pattern|...", each part ended by a bar.
    CFileDialog(BOOL bOpenFileDialog, const char* lpszDefExt = nullptr,
                const char* lpszFileName = nullptr, DWORD dwFlags = 0,
                const char* lpszFilter = nullptr, CWnd* pParentWnd = nullptr);

    OPENFILENAME m_ofn;

    // IDOK with a path chosen, IDCANCEL otherwise.
    int DoModal();
    // The chosen path, absolute, with the default extension added when it had none.
    std::string GetPathName() const { return m_path; }

    BOOL IsOpenDialog() const { return m_bOpen; }
    std::string GetDefExt() const { return m_defExt; }
    std::string GetFilter() const { return m_filter; }
    // The owner window the dialog was made for; null for none.
    CWnd* GetOwner() const { return m_pParentWnd; }

private:
    BOOL m_bOpen;
    std::string m_defExt;
    std::string m_fileName;
    std::string m_filter;
    CWnd* m_pParentWnd;
    std::string m_path;
};

namespace ui::qt
{
// Answers every file dialog while set (tests): the path chosen, or nothing for
// Cancel. Returns the previous hook.
using FileDialogHook = std::function<std::optional<std::string>(const CFileDialog& dialog)>;
FileDialogHook SetFileDialogHook(FileDialogHook hook);
} // namespace ui::qt
