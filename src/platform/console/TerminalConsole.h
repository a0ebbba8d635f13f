// The real console: standard input and output and the terminal behind them.
#pragma once

#include "platform/console/Console.h"
#include "platform/console/KeyDecoder.h"

namespace platform::console
{

class TerminalConsole final : public Console
{
public:
    bool IsInputTerminal() override;
    bool IsOutputTerminal() override;
    int OutputRows() override;
    // Turns off echo and line editing on standard input for the wait only; the mode
    // is put back on every return and, should a signal end the process meanwhile, by
    // the signal dispatcher.
    int ReadKey() override;
    bool ReadLine(char* buffer, std::size_t size) override;

private:
    KeyDecoder m_decoder;
};

} // namespace platform::console
