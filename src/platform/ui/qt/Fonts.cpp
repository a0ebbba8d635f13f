/*
 * Builds Qt fonts from LOGFONT-style requests and converts dialog units to pixels. DialogFont goes
 * through CreateFont, which substitutes the face and settles the pixel size; DialogBaseUnits
 * measures a font, and the MapDialog functions scale by the result.
 */
#include "platform/ui/qt/Fonts.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ui::qt
{
namespace
{

// Rounds halves away from zero: 5 * 6 / 4 gives (30 + 2) / 4 = 8, and -5 gives -8. The 64-bit
// product cannot overflow; the denominator must be positive.
int MulDiv(int number, int numerator, int denominator)
{
    const long long product = static_cast<long long>(number) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}

} // namespace

QString SubstituteFace(const std::string& face)
{
    const QString name = QString::fromStdString(face);
    if (name.compare(QLatin1String("MS Sans Serif"), Qt::CaseInsensitive) == 0 ||
        name.compare(QLatin1String("MS Shell Dlg"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("DejaVu Sans");
    if (name.compare(QLatin1String("Times New Roman"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Liberation Serif");
    if (name.compare(QLatin1String("Arial"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Liberation Sans");
    if (name.isEmpty())
        return QStringLiteral("DejaVu Sans");
    return name;
}

std::optional<QFont> CreateFont(const FontRequest& request)
{
    if (request.face.size() > kMaxFaceLength || std::abs(request.height) > 16384)
        return std::nullopt;
    QFont font(SubstituteFace(request.face));
    font.setWeight(static_cast<QFont::Weight>(std::clamp(request.weight, 100, 900)));
    font.setItalic(request.italic);
    font.setUnderline(request.underline);
    font.setStrikeOut(request.strikeOut);
    font.setStyleStrategy(request.antialias ? QFont::PreferAntialias : QFont::PreferDefault);
    const int wanted = request.height == 0 ? 13 : std::abs(request.height);
    font.setPixelSize(wanted);
    if (request.height > 0)
    {
        // A positive height is the cell (ascent plus descent), which is taller than
        // the em square Qt sizes by.
        const int cell = QFontMetrics(font).height();
        if (cell > 0 && cell != wanted)
            font.setPixelSize(std::max(
                1, static_cast<int>(std::lround(static_cast<double>(wanted) * wanted / cell))));
    }
    return font;
}

QFont DialogFont(const std::string& face, int pointSize)
{
    FontRequest request;
    // Negative, so CreateFont skips the cell correction: 8 points become -11.
    request.height = -MulDiv(pointSize, 96, 72);
    request.face = face;
    // A refused request still yields a font with the substituted face, at Qt's default size.
    return CreateFont(request).value_or(QFont(SubstituteFace(face)));
}

BaseUnits DialogBaseUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Halves the average letter pair, rounding up: a width of 338 gives 13, then 7.
    return BaseUnits{(width / 26 + 1) / 2, metrics.height()};
}

int MapDialogX(int x, const BaseUnits& units)
{
    return MulDiv(x, units.cx, 4);
}

int MapDialogY(int y, const BaseUnits& units)
{
    return MulDiv(y, units.cy, 8);
}

QRect MapDialogRect(const QRect& dialogUnits, const BaseUnits& units)
{
    // Edges are converted, not sizes, so controls that touch in the template also touch in pixels.
    const int left = MapDialogX(dialogUnits.x(), units);
    const int top = MapDialogY(dialogUnits.y(), units);
    const int right = MapDialogX(dialogUnits.x() + dialogUnits.width(), units);
    const int bottom = MapDialogY(dialogUnits.y() + dialogUnits.height(), units);
    return QRect(left, top, right - left, bottom - top);
}

} // namespace ui::qt
