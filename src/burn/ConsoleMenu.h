// A row of choices on the engine's console: left and right arrows move the selection,
// Enter takes it.
#pragma once

#include "burn/MenuChoice.h"

#include <cstdint>

class ConsoleMenu
{
public:
    // choices: an array ended by an entry with a null text, at least one entry before
    // it; the menu keeps the pointer, so the array (a static table) must outlive it.
    // defaultIndex: the entry selected when the menu opens (out of range: the first).
    ConsoleMenu(const MenuChoice* choices, int defaultIndex);

    // Prints the row through engine_console ("\r", then ">text< " for the selected entry
    // and " text  " for the others) and answers the value of the entry chosen.
    // Keys are read from the console (platform::console) only when g_bNoInteraction is
    // clear and standard input is a terminal; otherwise, and when no further key can
    // be read, it prints a line break and answers the selected entry at once, so it
    // never waits without a person to answer. Engine thread only.
    std::int32_t Run();

    // The index of the selected entry.
    int GetSelected() const { return m_nSelected; }

private:
    void PrintRow() const;
    std::int32_t AnswerWithoutKeys() const;

    const MenuChoice* m_pChoices;
    int m_nCount = 0;
    int m_nSelected = 0;
};
