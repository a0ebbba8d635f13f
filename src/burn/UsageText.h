// The engine's usage text.
#pragma once

#include <span>
#include <string>
#include <vector>

// One command box of the usage text: the command's title and the form of its
// arguments, which names options of the option table.
struct UsageCommandForm
{
    const char* title;
    const char* form;
};

// The command forms in the order of the usage text. Static data; any thread.
std::span<const UsageCommandForm> UsageCommandForms();

// The usage text, one line per piece, each with its line break and at most 80
// characters long (the line break included). It begins with "\nUsage:\n": command
// boxes, the switches every command supports, then one box per option. Any thread.
std::vector<std::string> UsagePieces();

// Prints the usage text on the engine's output. When standard output and standard
// input are terminals it pauses whenever the terminal's height is filled, prints
// "-- PRESS ANY KEY TO CONTINUE LISTING OR ESCAPE TO QUIT! --", reads a key, wipes the
// prompt and stops on Escape (or when no key can be read). Without a terminal it
// prints the whole text. Engine thread only.
void PrintUsage();
