// The answers to the recording library's questions, given in the manner of a console
// tool: the question's text on the engine's output, then a menu of choices.
#pragma once

#include <cstdint>

// The user-dialog callback of the settings record. userData is the current EngineRun
// (the record's user-dialog data); question is a NeroQuestion number; data is the
// question's data (a value in the pointer, or a pointer to the question's record or
// buffer). Answers the value NeroAPI expects for the question, -1 for a question it
// only reports. Runs on the thread that is inside the library call (the engine's),
// while that run is current.
//
// Every call first wipes the progress line. Menus answer their default at once when
// g_bNoInteraction is set or standard input is no terminal (see ConsoleMenu). The two
// questions that need a person, waiting for a disc (15) and naming an image file (20),
// set the run's interaction-needed mark (and, for 15, g_bAbort) when the run does not
// allow interaction; question 20 also does so when no line can be read. Question 22
// may erase the disc in the run's device through the library. With a null userData
// those three questions answer -1.
std::int32_t OnUserDialog(void* userData, std::int32_t question, void* data);
