// The console of a windowed program: no terminal, no keys, no lines. With it in place
// the engine's questions and pagers answer their defaults at once, also when the
// wizard was started from a terminal.
#pragma once

#include "platform/console/Console.h"

namespace platform::console
{

class NoConsole : public Console
{
public:
    bool IsInputTerminal() override;
    bool IsOutputTerminal() override;
    int OutputRows() override;
    int ReadKey() override;
    bool ReadLine(char* buffer, std::size_t size) override;
};

} // namespace platform::console
