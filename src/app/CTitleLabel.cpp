/*
 * Paints a label's background and text with QPainter from settings stored beforehand. The setters
 * only store values; OnPaint reads them all afresh each time, so a change shows at the next paint.
 * When the font can't be made, OnPaint leaves the text out and queues one message box.
 */
#include "app/CTitleLabel.h"

#include "platform/ui/MessageBox.h"
#include "platform/ui/qt/Fonts.h"
#include "platform/ui/qt/QueuedCall.h"

#include <QPainter>
#include <QWidget>

CTitleLabel::CTitleLabel() = default;

void CTitleLabel::SetTitleFont(const std::string& face, int height, COLORREF text,
                               std::uint32_t flags)
{
    m_strFace = face;
    m_nHeight = height;
    m_crText = text;
    // A new font request may report its failure again.
    m_bFontFailureShown = false;
    SetStyleFlags(flags);
}

void CTitleLabel::SetStyleFlags(std::uint32_t flags)
{
    if (flags & LS_BOLD)
        m_bBold = 1;
    if (flags & LS_ITALIC)
        m_bItalic = 1;
    if (flags & LS_UNDERLINE)
        m_bUnderline = 1;
    if (flags & LS_STRIKEOUT)
        m_bStrikeOut = 1;
    if (flags & LS_ANTIALIAS)
        m_bAntialias = 1;
    // Alignment is chosen anew on every call, while the styles above add up. LS_CENTER | LS_RIGHT
    // gives centre, and flags without either bit go back to left.
    m_bAlignCenter = (flags & LS_CENTER) ? 1 : 0;
    m_bAlignRight = !m_bAlignCenter && (flags & LS_RIGHT) ? 1 : 0;
    m_bAlignLeft = !m_bAlignCenter && !m_bAlignRight ? 1 : 0;
}

void CTitleLabel::SetBackgroundColor(COLORREF colour)
{
    m_bCustomBackground = 1;
    m_crBackground = colour;
}

bool CTitleLabel::OnPaint(QPainter& dc)
{
    const QString text = QString::fromStdString(GetWindowText());
    const QRect client = GetClientRect();
    const QColor background = m_bCustomBackground
                                  ? QColor(static_cast<int>(GetRValue(m_crBackground)),
                                           static_cast<int>(GetGValue(m_crBackground)),
                                           static_cast<int>(GetBValue(m_crBackground)))
                                  : GetWidget()->palette().color(QPalette::Window);
    // Filled before the font is made, so a failure still leaves a painted background.
    dc.fillRect(client, background);
    dc.setPen(QColor(static_cast<int>(GetRValue(m_crText)), static_cast<int>(GetGValue(m_crText)),
                     static_cast<int>(GetBValue(m_crText))));
    dc.setBackgroundMode(Qt::TransparentMode);

    ui::qt::FontRequest request;
    request.height = m_nHeight;
    // Bold asks for 900, the heaviest usual weight, not the common 700.
    request.weight = m_bBold ? 900 : 400;
    request.italic = m_bItalic != 0;
    request.underline = m_bUnderline != 0;
    request.strikeOut = m_bStrikeOut != 0;
    request.antialias = m_bAntialias != 0;
    request.face = m_strFace;
    const auto font = ui::qt::CreateFont(request);
    if (!font)
    {
        // A modal box cannot run inside a paint: it is shown right after it. And it is
        // shown once for a font, not again for the repaint that closing it causes.
        if (!m_bFontFailureShown)
        {
            // Set before the call is queued, so another paint before the box appears doesn't queue
            // a second one.
            m_bFontFailureShown = true;
            ui::qt::QueueCall(GetWidget(), [] { AfxMessageBox(kFontFailedMessage, MB_OK); });
        }
        // Reports the paint as handled even without text.
        return true;
    }
    const int alignment = m_bAlignCenter  ? Qt::AlignHCenter
                          : m_bAlignRight ? Qt::AlignRight
                                          : Qt::AlignLeft;
    dc.setFont(*font);
    dc.drawText(client, alignment | Qt::AlignTop | Qt::TextWordWrap, text);
    return true;
}
