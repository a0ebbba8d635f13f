// A static control that draws its own text: a font, colours and an alignment chosen
// by its owner. A new font is made for every paint; the text wraps at word breaks and
// shows ampersands as they are. User-interface thread.
#pragma once

#include "platform/ui/qt/CStatic.h"

#include <cstdint>
#include <string>

inline constexpr std::uint32_t LS_BOLD = 0x01;
inline constexpr std::uint32_t LS_ITALIC = 0x02;
inline constexpr std::uint32_t LS_UNDERLINE = 0x04;
inline constexpr std::uint32_t LS_STRIKEOUT = 0x08;
inline constexpr std::uint32_t LS_ANTIALIAS = 0x10;
inline constexpr std::uint32_t LS_CENTER = 0x20;
inline constexpr std::uint32_t LS_RIGHT = 0x80;

// The box shown when the label's font cannot be made.
inline constexpr const char* kFontFailedMessage = "Font could not be created!";

class CTitleLabel : public CStatic
{
public:
    CTitleLabel();

    // Stores face, height and colour, then applies SetStyleFlags. Does not repaint.
    // A font that cannot be made is reported once, at the first paint after this.
    void SetTitleFont(const std::string& face, int height, COLORREF text, std::uint32_t flags);
    // Sets the styles whose bits are present (never clears one) and chooses exactly
    // one alignment: centre, else right, else left. Does not repaint.
    void SetStyleFlags(std::uint32_t flags);
    // Fills with this colour from now on instead of the button face. Does not repaint.
    void SetBackgroundColor(COLORREF colour);

    bool OnPaint(QPainter& dc) override;

    std::uint8_t m_bBold = 0;
    std::uint8_t m_bItalic = 0;
    std::uint8_t m_bUnderline = 0;
    std::uint8_t m_bStrikeOut = 0;
    std::uint8_t m_bAntialias = 0;
    std::uint8_t m_bCustomBackground = 0;
    std::uint8_t m_bAlignCenter = 0;
    std::uint8_t m_bAlignLeft = 1;
    std::uint8_t m_bAlignRight = 0;
    std::string m_strFace = "MS Sans Serif";
    COLORREF m_crText = 0;
    COLORREF m_crBackground = 0;
    int m_nHeight = 8;

private:
    bool m_bFontFailureShown = false;
};
