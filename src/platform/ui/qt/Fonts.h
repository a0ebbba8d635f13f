// Fonts as the program asks for them (a LOGFONT's height, weight, flags and face) and
// the dialog units measured from a dialog's font. Windows faces are mapped to the
// metric-compatible fonts a Linux desktop has: "MS Sans Serif" to DejaVu Sans,
// "Times New Roman" to Liberation Serif, "Arial" to Liberation Sans.
// User-interface thread (fonts need the GUI application).
#pragma once

#include <QFont>
#include <QRect>

#include <optional>
#include <string>

namespace ui::qt
{

// The longest face name a font request holds (LF_FACESIZE less its NUL).
inline constexpr std::size_t kMaxFaceLength = 31;

struct FontRequest
{
    // As a LOGFONT holds it: above 0 the cell height in pixels, below 0 the character
    // height, 0 a default size.
    int height = 0;
    int weight = 400; // 100..900; 700 and above is bold
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    bool antialias = false;
    std::string face;
};

// The Linux face that stands in for a Windows face name.
QString SubstituteFace(const std::string& face);

// The font, or nothing when the request cannot be made into one: a face longer than
// kMaxFaceLength, or a height beyond +-16384.
std::optional<QFont> CreateFont(const FontRequest& request);

// A dialog template's font: `pointSize` points at 96 pixels per inch.
QFont DialogFont(const std::string& face, int pointSize);

// The dialog base units of a font, as Windows measures them: the average width of
// the 52 Latin letters, rounded, and the font's height.
struct BaseUnits
{
    int cx = 0;
    int cy = 0;
};
BaseUnits DialogBaseUnits(const QFont& font);

// Dialog units to pixels: x * cx / 4 and y * cy / 8, rounded as MulDiv rounds.
QRect MapDialogRect(const QRect& dialogUnits, const BaseUnits& units);
int MapDialogX(int x, const BaseUnits& units);
int MapDialogY(int y, const BaseUnits& units);

} // namespace ui::qt
