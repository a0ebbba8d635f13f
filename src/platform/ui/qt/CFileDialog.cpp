/*
 * Asks for one file name, through a hook if one is set and through a Qt file dialog otherwise, and
 * stores it as an absolute path. Both routes fill the same optional, so the closing steps treat
 * them alike: no answer or an empty one gives IDCANCEL. The path is cleared at the start, so a
 * cancelled run does not leave an earlier choice behind.
 */
#include "platform/ui/qt/CFileDialog.h"

#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace ui::qt
{
namespace
{

FileDialogHook& TheFileDialogHook()
{
    static FileDialogHook hook;
    return hook;
}

} // namespace

FileDialogHook SetFileDialogHook(FileDialogHook hook)
{
    std::swap(TheFileDialogHook(), hook);
    return hook;
}

} // namespace ui::qt

// Null strings become empty ones, since a std::string must not be built from a null pointer;
// DoModal takes empty as not given.
CFileDialog::CFileDialog(BOOL bOpenFileDialog, const char* lpszDefExt, const char* lpszFileName,
                         DWORD dwFlags, const char* lpszFilter, CWnd* pParentWnd)
    : m_bOpen(bOpenFileDialog), m_defExt(lpszDefExt ? lpszDefExt : ""),
      m_fileName(lpszFileName ? lpszFileName : ""), m_filter(lpszFilter ? lpszFilter : ""),
      m_pParentWnd(pParentWnd)
{
    m_ofn.Flags = dwFlags;
}

int CFileDialog::DoModal()
{
    m_path.clear();
    std::optional<std::string> chosen;
    // The setter returns the hook by value and the reference keeps that copy alive. It is put back
    // before the call, so a dialog opened inside the hook finds it too.
    if (const auto& hook = ui::qt::SetFileDialogHook(nullptr))
    {
        ui::qt::SetFileDialogHook(hook);
        chosen = hook(*this);
    }
    else
    {
        QWidget* parent =
            m_pParentWnd != nullptr ? m_pParentWnd->GetWidget() : QApplication::activeWindow();
        QFileDialog dialog(parent, QString::fromStdString(m_ofn.lpstrTitle));
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setAcceptMode(m_bOpen ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        dialog.setFileMode(m_bOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        // The sense is inverted: Qt asks before overwriting unless told not to, so the option is
        // on when the flag is absent.
        dialog.setOption(QFileDialog::DontConfirmOverwrite,
                         (m_ofn.Flags & OFN_OVERWRITEPROMPT) == 0);
        if (!m_ofn.lpstrInitialDir.empty())
            dialog.setDirectory(QDir(QString::fromStdString(m_ofn.lpstrInitialDir)).absolutePath());
        // "Description|pattern|..." becomes Qt's "Description (pattern)".
        const QStringList parts = QString::fromStdString(m_filter).split(QLatin1Char('|'));
        QStringList filters;
        // Descriptions and patterns alternate. "Text|*.txt;*.log||" splits into four parts and
        // gives one filter, "Text (*.txt *.log)"; the empty pair at the end is skipped.
        for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
            if (!parts[i].isEmpty())
            {
                QString pattern = parts[i + 1];
                pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
                // A description that already contains its pattern stays as it is, so "Text
                // (*.txt)" does not show the pattern twice.
                filters << (parts[i].contains(pattern) ? parts[i]
                                                       : parts[i] + " (" + pattern + ")");
            }
        if (!filters.isEmpty())
            dialog.setNameFilters(filters);
        if (!m_defExt.empty())
            dialog.setDefaultSuffix(QString::fromStdString(m_defExt));
        if (!m_fileName.empty())
            dialog.selectFile(QString::fromStdString(m_fileName));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().front().toStdString();
    }
    if (!chosen || chosen->empty())
        return IDCANCEL;
    QFileInfo info(QString::fromStdString(*chosen));
    QString path = info.absoluteFilePath();
    // A hook's answer has not been through the Qt dialog's default suffix, so it is added here:
    // with extension "dat", "plan" becomes "plan.dat" while "plan.old" keeps its own.
    if (!m_defExt.empty() && info.suffix().isEmpty())
        path += "." + QString::fromStdString(m_defExt);
    m_path = path.toStdString();
    return IDOK;
}
