/*
 * Hands callers the console set by SetConsole, or else one real terminal console that is built at
 * the first call needing it and then reused.
 */
#include "platform/console/Console.h"

#include "platform/console/TerminalConsole.h"

namespace platform::console
{
namespace
{

Console* g_pConsole = nullptr;

Console& RealConsole()
{
    static TerminalConsole terminal;
    return terminal;
}

} // namespace

Console& CurrentConsole()
{
    return g_pConsole != nullptr ? *g_pConsole : RealConsole();
}

Console* SetConsole(Console* console)
{
    Console* previous = g_pConsole;
    g_pConsole = console;
    return previous;
}

} // namespace platform::console
