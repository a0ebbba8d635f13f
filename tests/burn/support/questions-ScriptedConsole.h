// A console for tests: a scripted list of keys and lines, and whether standard input
// counts as a terminal. Set it with platform::console::SetConsole; ScopedConsole does
// that and puts the previous console back.
#pragma once

#include "platform/console/Console.h"

#include <cstring>
#include <deque>
#include <string>

class ScriptedConsole final : public platform::console::Console
{
public:
    bool m_bInputTerminal = true;
    bool m_bOutputTerminal = false;
    int m_nRows = 0;
    std::deque<int> m_keys;          // answered in order; KEY_NONE once they run out
    std::deque<std::string> m_lines; // answered in order; false once they run out
    int m_nKeysRead = 0;
    int m_nLinesRead = 0;

    bool IsInputTerminal() override { return m_bInputTerminal; }
    bool IsOutputTerminal() override { return m_bOutputTerminal; }
    int OutputRows() override { return m_nRows; }
    int ReadKey() override
    {
        ++m_nKeysRead;
        if (!m_bInputTerminal || m_keys.empty())
            return platform::console::KEY_NONE;
        const int key = m_keys.front();
        m_keys.pop_front();
        return key;
    }
    bool ReadLine(char* buffer, std::size_t size) override
    {
        ++m_nLinesRead;
        buffer[0] = '\0';
        if (!m_bInputTerminal || m_lines.empty())
            return false;
        const std::string line = m_lines.front().substr(0, size - 1);
        m_lines.pop_front();
        std::memcpy(buffer, line.c_str(), line.size() + 1);
        return true;
    }
};

class ScopedConsole
{
public:
    explicit ScopedConsole(platform::console::Console& console)
        : m_pPrevious(platform::console::SetConsole(&console))
    {
    }
    ~ScopedConsole() { platform::console::SetConsole(m_pPrevious); }
    ScopedConsole(const ScopedConsole&) = delete;
    ScopedConsole& operator=(const ScopedConsole&) = delete;

private:
    platform::console::Console* m_pPrevious;
};
