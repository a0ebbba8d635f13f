// The recording library's fake (FakeNeroApi.h) bound to the engine: while it lives, the
// engine's function resolver answers with the fake's functions, so the engine calls the
// fake wherever it would call the loaded module. One instance at a time.
#pragma once

#include "FakeNeroApi.h"

#include <set>
#include <string>

class FakeRecordingLibrary : public neroapi_fake::FakeNeroApi
{
public:
    // `missing` names functions the library lacks.
    explicit FakeRecordingLibrary(std::set<std::string> missing = {});
    ~FakeRecordingLibrary() override;
    FakeRecordingLibrary(const FakeRecordingLibrary&) = delete;
    FakeRecordingLibrary& operator=(const FakeRecordingLibrary&) = delete;
};
