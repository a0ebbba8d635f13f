/*
 * Drives a Qt progress bar through the range, position and text calls of a Windows progress
 * control. The members fetch the widget through Bar on every call, so without a progress bar
 * behind the window the setters do nothing and the getters answer 0 or an empty string. Range and
 * position messages end in the same members as direct calls.
 */
#include "platform/ui/qt/CProgressCtrl.h"

#include <QProgressBar>

#include <algorithm>

namespace
{

QProgressBar* Bar(const CWnd* wnd)
{
    return qobject_cast<QProgressBar*>(wnd->GetWidget());
}

} // namespace

void CProgressCtrl::SetRange32(int nLower, int nUpper)
{
    if (QProgressBar* bar = Bar(this))
        bar->setRange(nLower, nUpper);
}

int CProgressCtrl::SetPos(int nPos)
{
    QProgressBar* bar = Bar(this);
    if (bar == nullptr)
        return 0;
    // A Qt bar not yet given a value stands one below its minimum (-1 for 0 to 100), so that
    // counts as the minimum.
    const int previous = bar->value() < bar->minimum() ? bar->minimum() : bar->value();
    // Qt ignores a value outside the range; clamping makes 120 on a 0 to 100 bar show 100.
    bar->setValue(std::clamp(nPos, bar->minimum(), bar->maximum()));
    return previous;
}

int CProgressCtrl::GetPos() const
{
    const QProgressBar* bar = Bar(this);
    return bar == nullptr ? 0 : std::max(bar->value(), bar->minimum());
}

void CProgressCtrl::SetText(const std::string& text)
{
    QProgressBar* bar = Bar(this);
    if (bar == nullptr)
        return;
    // The bar reads "%" as the start of a placeholder.
    bar->setFormat(QString::fromStdString(text).replace(QLatin1Char('%'), QStringLiteral("%%")));
    bar->setTextVisible(!text.empty());
    bar->repaint();
}

std::string CProgressCtrl::GetText() const
{
    const QProgressBar* bar = Bar(this);
    return bar == nullptr || !bar->isTextVisible() ? std::string() : bar->text().toStdString();
}

LRESULT CProgressCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case PBM_SETRANGE32:
        SetRange32(static_cast<int>(wParam), static_cast<int>(lParam));
        return 0;
    case PBM_SETPOS:
        return SetPos(static_cast<int>(wParam));
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}
