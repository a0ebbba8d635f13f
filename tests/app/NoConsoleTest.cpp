// The wizard's console: nothing to read, so the engine's questions never wait.
#include "platform/console/NoConsole.h"

#include <gtest/gtest.h>

namespace
{

TEST(NoConsole, OffersNoTerminalKeysOrLines)
{
    platform::console::NoConsole console;
    char line[8] = "xxxxxxx";
    EXPECT_FALSE(console.IsInputTerminal());
    EXPECT_FALSE(console.IsOutputTerminal());
    EXPECT_EQ(console.OutputRows(), 0);
    EXPECT_EQ(console.ReadKey(), platform::console::KEY_NONE);
    EXPECT_FALSE(console.ReadLine(line, sizeof line));
    EXPECT_STREQ(line, "");
}

} // namespace
