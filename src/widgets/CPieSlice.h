// One slice of a CPieChart: its colours, its brush, its sweep and its legend label.
#pragma once

#include "platform/ui/WinTypes.h"
#include "platform/ui/qt/CObject.h"

#include <QBrush>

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
};

// A COLORREF (0x00BBGGRR) as a Qt colour.
QColor ColorFromRef(COLORREF colour);
