/*
 * Lists a folder of a disc through the recording library and converts each entry to the file
 * search's own record. During an engine run the open session is used; otherwise a short session is
 * built and taken down around the one call.
 */
#include "burn/DiscFolderProvider.h"

#include "burn/EngineLibraryLock.h"
#include "burn/NeroApiConnection.h"
#include "platform/neroapi/NeroApi.h"

#include <cstring>
#include <mutex>

namespace
{

bool ListWithLibrary(char letter, const std::string& folder,
                     std::vector<platform::fs::FindData>& entries)
{
    const auto getFolder = NERO_FUNCTION(NeroGetDiscFolder);
    const auto freeMem = NERO_FUNCTION(NeroFreeMem);
    // Both functions are needed before the call, as a list could not be released without
    // NeroFreeMem.
    if (!getFolder || !freeMem)
        return false;
    NeroDiscFolder* list = getFolder(letter, folder.c_str(), nullptr);
    if (!list)
        return false;
    for (std::uint32_t i = 0; i < list->count; ++i)
    {
        const NeroDiscEntry& entry = list->entries[i];
        platform::fs::FindData data;
        // A name may fill its field with no NUL, so the length is bounded by the field.
        data.name.assign(entry.name, strnlen(entry.name, sizeof entry.name));
        // A disc is read-only; its files keep no creation time of their own.
        data.attributes = platform::fs::FILE_ATTRIBUTE_READONLY;
        if (entry.isDirectory)
            data.attributes |= platform::fs::FILE_ATTRIBUTE_DIRECTORY;
        // Disc entries bring no hidden flag here, so a leading dot, as in ".git", stands for it.
        if (!data.name.empty() && data.name[0] == '.')
            data.attributes |= platform::fs::FILE_ATTRIBUTE_HIDDEN;
        data.size = entry.isDirectory ? 0 : entry.size;
        data.creationTime = entry.modified;
        data.lastWriteTime = entry.modified;
        entries.push_back(std::move(data));
    }
    // The names have been copied into `entries` by now, so nothing points into the list any more.
    freeMem(list);
    return true;
}

} // namespace

bool ReadDiscFolder(char letter, const std::string& folder,
                    std::vector<platform::fs::FindData>& entries)
{
    // Must come first: the steps below would open a second session within the run's own.
    if (InsideEngineRun())
        return ListWithLibrary(letter, folder, entries);

    const EngineLibraryLock lock;
    if (!ConnectNeroApi())
        return false;
    // A listing asks nothing and cannot be given up: no callbacks.
    static const NeroSettings settings = {
        nullptr, "ahead", "Nero - Burning Rom", "Nero.txt", {nullptr, nullptr}, {nullptr, nullptr},
        0,       0,
    };
    bool listed = false;
    const auto init = NERO_FUNCTION(NeroInit);
    // NeroDone is called only after a successful NeroInit, while ReleaseNeroApi below undoes the
    // connection in either case.
    if (init && init(&settings, nullptr) == NEROAPI_INIT_OK)
    {
        listed = ListWithLibrary(letter, folder, entries);
        if (const auto clearErrors = NERO_FUNCTION(NeroClearErrors))
            clearErrors();
        if (const auto done = NERO_FUNCTION(NeroDone))
            done();
    }
    ReleaseNeroApi();
    return listed;
}

void InstallDiscFolderProvider()
{
    static std::once_flag installed;
    std::call_once(installed, [] { platform::fs::SetDriveFolderProvider(&ReadDiscFolder); });
}
