/*
 * Shows a row of choices and changes the selection by redrawing that row in place until Enter is
 * read. Without a usable keyboard, the current selection becomes the answer.
 */
#include "burn/ConsoleMenu.h"

#include "burn/EngineConsole.h"
#include "burn/EngineFlags.h"
#include "platform/console/Console.h"

#include <cassert>

namespace console = platform::console;

ConsoleMenu::ConsoleMenu(const MenuChoice* choices, int defaultIndex) : m_pChoices(choices)
{
    // Counting below stops only at the entry with a null text; a table without one would be read
    // past its end.
    assert(choices != nullptr && choices[0].m_pszText != nullptr);
    while (m_pChoices[m_nCount].m_pszText != nullptr)
        ++m_nCount;
    m_nSelected = defaultIndex >= 0 && defaultIndex < m_nCount ? defaultIndex : 0;
}

void ConsoleMenu::PrintRow() const
{
    engine_console::Write("\r");
    for (int index = 0; index < m_nCount; ++index)
    {
        const bool selected = index == m_nSelected;
        engine_console::Write(selected ? ">" : " ");
        engine_console::Write(m_pChoices[index].m_pszText);
        // Selected or not, an entry takes its text plus three columns, so a redraw after "\r"
        // covers the old row exactly.
        engine_console::Write(selected ? "< " : "  ");
    }
    engine_console::Flush();
}

std::int32_t ConsoleMenu::AnswerWithoutKeys() const
{
    engine_console::Write("\n");
    return m_pChoices[m_nSelected].m_iValue;
}

std::int32_t ConsoleMenu::Run()
{
    PrintRow();
    if (g_bNoInteraction || !console::IsInputTerminal())
        return AnswerWithoutKeys();
    for (;;)
    {
        const int key = console::ReadKey();
        if (key == console::KEY_NONE)
            return AnswerWithoutKeys();
        if (key == console::KEY_ENTER)
        {
            // Blanks the row with 80 spaces, so what is printed next does not mix with it.
            engine_console::Print("\r%80s", "");
            engine_console::Flush();
            return m_pChoices[m_nSelected].m_iValue;
        }
        if (key != console::KEY_EXTENDED)
            continue;
        // An arrow key arrives as two reads, the prefix and then the key itself.
        const int extended = console::ReadKey();
        if (extended == console::KEY_NONE)
            return AnswerWithoutKeys();
        int selected = m_nSelected;
        // The selection stops at either end and does not wrap round.
        if (extended == console::KEY_LEFT && selected > 0)
            --selected;
        else if (extended == console::KEY_RIGHT && selected + 1 < m_nCount)
            ++selected;
        if (selected != m_nSelected)
        {
            m_nSelected = selected;
            PrintRow();
        }
    }
}
