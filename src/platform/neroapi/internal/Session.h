// The library session between NeroInit and NeroDone: the engine's settings record
// (its idle and user-dialog callbacks) and the state of libburn and libisofs.
//
// Threads: the session belongs to the thread that called NeroInit; every function here
// is called on that thread.
#pragma once

#include "platform/neroapi/NeroApi.h"

#include <cstdint>
#include <vector>

namespace neroapi
{

// True between a successful NeroInit and NeroDone: libburn and libisofs are ready.
bool SessionActive();

// The engine's settings record given to NeroInit (owned by the engine, valid until
// NeroDone); null outside a session.
const NeroSettings* SessionSettings();

// Asks the engine's user-dialog callback `question` with `data` and returns its answer.
// Without a session or a callback it returns `unanswered` and asks nothing.
std::int32_t AskUser(NeroQuestion question, void* data, std::int32_t unanswered);

// True when the engine's idle callback asks to give up the current operation; false
// when there is no callback.
bool IdleAbortRequested();

// Open devices of the session, so that NeroDone can release a drive the caller forgot
// to close (a drive is never left grabbed). NeroOpenDevice registers, NeroCloseDevice
// forgets.
void RegisterOpenDevice(NeroDevice* device);
void ForgetOpenDevice(NeroDevice* device);

// The devices open now, oldest first.
const std::vector<NeroDevice*>& OpenDevices();

} // namespace neroapi
