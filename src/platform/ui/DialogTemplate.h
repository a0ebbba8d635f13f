// Dialog templates as data: what a dialog resource holds, without any GUI library.
// The program's templates live in resources/; the Qt layer builds windows from them.
#pragma once

#include "platform/ui/WinTypes.h"

#include <string>
#include <vector>

namespace ui
{

// The kinds of control a template can hold.
enum class ControlKind
{
    Static,        // text (word-wrapped, left-aligned), or a self-drawn control's frame
    Picture,       // a bitmap resource shown at its own size; text holds the bitmap id
    PushButton,    // a button; id 1 is the dialog's OK command, 2 its Cancel
    DefPushButton, // the default button (Enter presses it)
    CheckBox,      // an automatic check box
    ComboBox,      // an editable combo box with a drop-down list; the text, when not
                   // empty, is its initial list, one entry per line, in that order
    DropDownList,  // a combo box with a drop-down list only; text as for ComboBox
    ListBox,       // a list box
    Progress,      // a progress bar
};

// Control styles that matter to the program.
inline constexpr DWORD CS_SORT = 0x0001;     // combo and list boxes keep their list sorted
inline constexpr DWORD CS_HIDDEN = 0x0002;   // created invisible
inline constexpr DWORD CS_NOTIFY = 0x0004;   // a static control that takes mouse input
inline constexpr DWORD CS_VSCROLL = 0x0008;  // a vertical scroll bar
inline constexpr DWORD CS_DISABLED = 0x0010; // created disabled

// One control: position and size in dialog units, from the dialog's top-left corner.
struct ControlTemplate
{
    int id = -1; // -1: a control nobody addresses
    ControlKind kind = ControlKind::Static;
    std::string text;
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    DWORD style = 0;
};

// One dialog or property page: its size in dialog units, its font (face and point
// size, from which the dialog units are measured), its caption and its controls in
// tab order.
struct DialogTemplate
{
    UINT id = 0;
    std::string caption;
    int cx = 0;
    int cy = 0;
    std::string fontFace = "MS Sans Serif";
    int fontPointSize = 8;
    std::vector<ControlTemplate> controls;
};

} // namespace ui
