// Builds the controls of a dialog template: one row per control kind says which Qt
// widget stands for the kind, which window object it starts with (CStatic, CButton,
// CComboBox, CListBox, CProgressCtrl) and which notifications it sends its parent.
// The dialog, page and sheet classes call it when their window is made; the window
// base class knows none of the control classes.
#pragma once

#include "platform/ui/DialogTemplate.h"

class CWnd;

namespace ui::qt
{

// Makes every control of `dialog`, in template order, as a child of `parent`'s
// widget, at the template's position converted from the parent's dialog units, and
// hands each to `parent` (CWnd::AdoptControl), which owns it from then on. Does
// nothing when `parent` has no window. User-interface thread only.
void CreateControls(CWnd& parent, const ui::DialogTemplate& dialog);

} // namespace ui::qt
