// One entry of a console menu: its text and the answer it gives.
#pragma once

#include <cstdint>

// A choice list is an array of MenuChoice ended by an entry with a null text.
struct MenuChoice
{
    const char* m_pszText;
    std::int32_t m_iValue;
};
