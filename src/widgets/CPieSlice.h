// One slice of a CPieChart: its colours, its brush, its sweep, its legend label and what
// it says inside.
#pragma once

#include "platform/ui/WinTypes.h"
#include "platform/ui/qt/CObject.h"

#include <QBrush>

#include <optional>
#include <string>

class CPieSlice : public CObject
{
public:
    CPieSlice(COLORREF fill, COLORREF text, int sweep, std::string label);

    COLORREF m_crFill;
    COLORREF m_crText;
    QBrush m_brFill;
    int m_nSweep;
    // Empty: the slice has no legend row.
    std::string m_strLabel;
    // The text written inside the wedge in place of its percentage (an empty text
    // writes nothing); none: the percentage, for sweeps above 25 degrees.
    std::optional<std::string> m_strInside;
};

// A COLORREF (0x00BBGGRR) as a Qt colour.
QColor ColorFromRef(COLORREF colour);
