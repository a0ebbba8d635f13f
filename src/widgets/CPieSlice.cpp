/*
 * Builds a slice's solid brush once from its fill colour, so a later change to m_crFill leaves
 * m_brFill as it was.
 */
#include "widgets/CPieSlice.h"

#include <utility>

QColor ColorFromRef(COLORREF colour)
{
    return QColor(static_cast<int>(GetRValue(colour)), static_cast<int>(GetGValue(colour)),
                  static_cast<int>(GetBValue(colour)));
}

CPieSlice::CPieSlice(COLORREF fill, COLORREF text, int sweep, std::string label)
    : m_crFill(fill), m_crText(text), m_brFill(ColorFromRef(fill), Qt::SolidPattern),
      m_nSweep(sweep), m_strLabel(std::move(label))
{
}
