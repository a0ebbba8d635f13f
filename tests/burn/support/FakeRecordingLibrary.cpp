/*
 * The base builds the fake's functions before the resolver points at them, and the destructor
 * clears the resolver first.
 */
#include "FakeRecordingLibrary.h"

#include "burn/NeroApiConnection.h"

FakeRecordingLibrary::FakeRecordingLibrary(std::set<std::string> missing)
    : FakeNeroApi(std::move(missing))
{
    SetNeroFunctionResolver(&FakeNeroApi::Lookup);
}

FakeRecordingLibrary::~FakeRecordingLibrary()
{
    SetNeroFunctionResolver(nullptr);
}
