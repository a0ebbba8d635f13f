/*
 * Turns file specifications into the library's tree of ISO items and creates the track from it.
 * MakeIsoTrack leads: it may import an earlier session as the starting tree, builds a list for
 * each specification, merges the lists, may narrow the tree to one disc of a set, and hands it to
 * the library. Items are linked through nextItem, a folder's content hangs from firstChild, and
 * texts too long for an item's fields are malloc copies that must be released before the library
 * frees the records. The conflict handler is process-wide and guarded by a mutex.
 */
#include "burn/IsoCompilation.h"

#include "burn/ConsoleMenu.h"
#include "burn/DiscSetPlan.h"
#include "burn/EngineConsole.h"
#include "burn/EngineLog.h"
#include "burn/EngineOptions.h"
#include "burn/EngineRun.h"
#include "burn/Exitcode.h"
#include "burn/FileSpecFinder.h"
#include "burn/NeroApiConnection.h"
#include "platform/fs/DurableFile.h"
#include "platform/fs/Paths.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <strings.h>
#include <unistd.h>

namespace
{

// Guards g_conflictHandler. It is held just to copy or swap the handler, not while the handler
// runs, so a handler may call SetConflictHandler itself without a deadlock.
std::mutex g_conflictMutex;
ConflictHandler g_conflictHandler;

// The absolute form of a specification's folder. The folder must exist (the finder found
// entries in it); realpath gives it without a length limit of its own, so a project
// folder nested deeper than the old 259-character paths still burns.
bool ResolveBaseFolder(const std::string& specification, std::string& base)
{
    const std::size_t slash = specification.rfind('/');
    std::string folder =
        slash == std::string::npos ? std::string(".") : specification.substr(0, slash);
    // A specification such as "/name" has its slash at position 0, which leaves an empty folder;
    // realpath fails on an empty path.
    if (folder.empty())
        folder = "/";
    char* resolved = realpath(folder.c_str(), nullptr);
    if (!resolved)
        return false;
    // realpath allocated the buffer with malloc, so it is copied and then freed.
    base = resolved;
    std::free(resolved);
    if (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return true;
}

// When the time cannot be converted, the item keeps the date it was created with.
void SetItemDate(NeroIsoItem& item, std::int64_t creationTime, std::int64_t writeTime)
{
    NeroItemDate date{};
    if (MakeItemDate(creationTime, writeTime, date))
        item.date = date;
}

// Item records have to come from the library, since FreeItemTree returns them to it. Null means
// either that the function is missing or that it made no item.
NeroIsoItem* CreateItem()
{
    auto* create = NERO_FUNCTION(NeroCreateIsoItemOfSize);
    return create ? create(sizeof(NeroIsoItem)) : nullptr;
}

// Releases one item record with its copies, after it has been taken out of its list.
void FreeSingleItem(NeroIsoItem* item)
{
    // FreeItemTree follows nextItem, so without this cut the item's former neighbours would be
    // freed with it. It follows firstChild as well: a folder whose content is to survive must have
    // it detached first.
    item->nextItem = nullptr;
    FreeItemTree(item);
}

// Frees the long text copies and leaves the records to the library. It loops over neighbours and
// recurses into folders, so the call depth is the folder depth. The texts of items marked
// isReference are left alone.
void ReleaseItemCopies(NeroIsoItem* list)
{
    for (NeroIsoItem* item = list; item; item = item->nextItem)
    {
        if (item->isDirectory)
            ReleaseItemCopies(item->firstChild);
        if (!item->isReference)
        {
            ReleaseItemText(item->longFileName);
            ReleaseItemText(item->longSourceFilePath);
        }
    }
}

// Answers 0 to keep the first file and 1 to take the second; MergeItemList treats any other number
// as the wish to stop.
int AskConflict(const char* firstPath, const char* secondPath)
{
    ConflictHandler handler;
    {
        std::lock_guard lock(g_conflictMutex);
        handler = g_conflictHandler;
    }
    // Called on the copy, after the lock has been released, because a handler may wait long for
    // its answer.
    if (handler)
        return handler(firstPath, secondPath);
    engine_console::Print(
        "\nThere is a file name conflict!\n%s\n%s\nDo you want to use the first or second "
        "file, or to exit?\n",
        firstPath, secondPath);
    static const MenuChoice kAnswers[] = {{"First", 0}, {"Second", 1}, {"Exit", 2}, {nullptr, 0}};
    return ConsoleMenu(kAnswers, 0).Run();
}

const char* ImportTroubleText(std::int32_t result)
{
    switch (result)
    {
    case NIIT_GENERIC_ERROR:
        return "a generic error";
    case NIIT_DRIVE_ERROR:
        return "a drive error";
    case NIIT_READ_ERROR:
        return "a read error";
    case NIIT_FILESYSTEM_ERROR:
        return "a filesystem error";
    default:
        return "an unknown error";
    }
}

// The three options also choose the flags in ImportDataTrack; each of them alone is enough to
// start an import.
bool ImportRequested(const EngineOptions& options)
{
    return options.GetImport() || options.GetImportUDF() || options.GetImportVMSSession();
}

// Checks the session number against the disc: EXITCODE_OK when it may be imported,
// else the failure's code.
EXITCODE CheckSessionToImport(EngineRun& run, const EngineOptions& options)
{
    const std::int32_t session = options.GetSessionToImport();
    if (options.GetImportVMSSession())
    {
        auto* getVMSInfo = NERO_FUNCTION(NeroGetVMSInfo);
        NeroVMSInfo* info = getVMSInfo ? getVMSInfo(run.m_hDevice, nullptr) : nullptr;
        if (!info)
            return EXITCODE_ERROR_GETTING_VMS_INFO;
        // Here sessions are counted from 0: with a sessionCount of 3, the numbers 0 to 2 pass and
        // 3 is refused. -1 passes without a comparison. The answer is worked out before the record
        // is freed.
        const bool valid = session == -1 || (session >= 0 && static_cast<std::uint32_t>(session) <
                                                                 info->sessionCount);
        if (auto* freeMem = NERO_FUNCTION(NeroFreeMem))
            freeMem(info);
        return valid ? EXITCODE_OK : EXITCODE_BAD_IMPORT_SESSION_NUMBER;
    }
    auto* getCDInfo = NERO_FUNCTION(NeroGetCDInfo);
    NeroCDInfo* info = getCDInfo ? getCDInfo(run.m_hDevice, 0) : nullptr;
    if (!info)
        return EXITCODE_ERROR_GETTING_CD_INFO;
    // The disc's own session numbers decide, whatever they are counted from.
    bool valid = session == -1;
    // A session passes when at least one track belongs to it. On a disc whose tracks carry the
    // sessions 1 and 2, the number 0 is refused.
    for (std::uint32_t i = 0; i < info->trackCount && !valid; ++i)
        valid = info->tracks[i].sessionNumber == static_cast<std::uint32_t>(session);
    // This record serves the check alone and is not stored in the run, so it is freed here.
    if (auto* freeMem = NERO_FUNCTION(NeroFreeMem))
        freeMem(info);
    return valid ? EXITCODE_OK : EXITCODE_BAD_IMPORT_SESSION_NUMBER;
}

// Reads the chosen session's data track back as the starting root.
EXITCODE ImportDataTrack(EngineRun& run, const EngineOptions& options, NeroIsoItem*& root)
{
    if (const EXITCODE check = CheckSessionToImport(run, options); check != EXITCODE_OK)
        return check;
    auto* import = NERO_FUNCTION(NeroImportDataTrack);
    if (!import)
        return EXITCODE_NO_CD_INSERTED;
    std::uint32_t flags = 0;
    if (options.GetUseRockridge())
        flags |= NIITEF_IMPORT_ROCKRIDGE;
    if (options.GetImportUDF())
        flags |= NIITEF_IMPORT_UDF;
    if (options.GetImportVMSSession())
        flags |= NIITEF_IMPORT_VMS_SESSION;
    NeroImportInfo info{};
    void* stamp = nullptr;
    // `result` decides whether the import worked, not the returned pointer. An import that
    // succeeds without items leaves a null root, and the first list built later then becomes the
    // tree.
    std::int32_t result = NIIT_OK;
    NeroIsoItem* imported =
        import(run.m_hDevice, options.GetSessionToImport(), &stamp, &info, flags, &result, nullptr);
    if (result != NIIT_OK)
    {
        engine_console::Print("\nThere was %s while importing the track!\n",
                              ImportTroubleText(result));
        // Neither the items nor the stamp have reached the run or the caller yet, so both are
        // released here. FreeItemTree accepts null.
        FreeItemTree(imported);
        if (stamp)
        {
            if (auto* freeStamp = NERO_FUNCTION(NeroFreeCDStamp))
                freeStamp(stamp);
        }
        return EXITCODE_NO_CD_INSERTED;
    }
    // Ends the text by force, so that %s cannot read past the field when the name fills it.
    info.volumeName[sizeof info.volumeName - 1] = '\0';
    engine_console::Print("\nImported volume name: %s\n", info.volumeName);
    // From here on the run owns the stamp and the caller owns the imported items.
    run.m_pCDStamp = stamp;
    root = imported;
    return EXITCODE_OK;
}

// The folder part of a specification as it was given: "." when it has none.
std::string SpecificationFolder(const std::string& specification)
{
    const std::size_t slash = specification.rfind('/');
    return slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : specification.substr(0, slash);
}

const char* LeftOutText(platform::fs::LinkLeftOut why)
{
    switch (why)
    {
    case platform::fs::LinkLeftOut::Dangling:
        return "it leads nowhere";
    case platform::fs::LinkLeftOut::OutsideFolder:
        return "it leads out of its folder";
    case platform::fs::LinkLeftOut::ToFolder:
        return "it leads to a folder";
    // Leaves the switch for the text below. There is no default, so a compiler that checks enum
    // switches can point out a value without a case.
    case platform::fs::LinkLeftOut::NotAFile:
        break;
    }
    return "it leads to something that is not a file";
}

// Names every link the finder left out, so that nobody believes the disc holds it. The
// folders below a specification are searched by their absolute paths; a link is named
// relative to the working folder when it lies below it, as the specification named it.
void NameLeftOutLinks(const CFileSpecFinder& finder, const std::string& specification,
                      std::vector<std::string>* notes)
{
    if (finder.GetLeftOutLinks().empty())
        return;
    std::string folder = SpecificationFolder(specification);
    // With a null buffer getcwd allocates the text itself, hence the free. When it fails, the
    // folder is named as it stands.
    if (char* cwd = getcwd(nullptr, 0))
    {
        // The closing slash makes the comparison stop at whole names: "/data/" matches
        // "/data/in/sub", which becomes "in/sub", but not "/database/in".
        const std::string working = std::string(cwd) + "/";
        std::free(cwd);
        if (folder.compare(0, working.size(), working) == 0 && folder.size() > working.size())
            folder.erase(0, working.size());
    }
    for (const platform::fs::LeftOutLink& link : finder.GetLeftOutLinks())
    {
        // The root folder is replaced by an empty text, which gives "/name" instead of "//name".
        const std::string path = (folder == "/" ? std::string() : folder) + "/" + link.name;
        const std::string note =
            "The link '" + path + "' was left off the disc: " + LeftOutText(link.why) + ".";
        // The log gets the sentence in any case; the list is filled only when the caller passed
        // one.
        LogMessage("%s\n", note.c_str());
        if (notes)
            notes->push_back(note);
    }
}

// Ignores case, so "Report.txt" and "REPORT.TXT" are one name to the merge. GetItemName supplies
// long names in full, so they are not compared by a shortened form.
bool SameName(const NeroIsoItem& a, const NeroIsoItem& b)
{
    return strcasecmp(GetItemName(a), GetItemName(b)) == 0;
}

} // namespace

bool MakeItemDate(std::int64_t creationTime, std::int64_t writeTime, NeroItemDate& date)
{
    // A record without a creation time (-1) carries no local-time form; the
    // modification time is the nearest thing the entry has.
    const std::time_t when =
        static_cast<std::time_t>(creationTime != -1 ? creationTime : writeTime);
    // When localtime_r fails, `date` is left untouched and the caller learns it from the false.
    std::tm local{};
    if (!localtime_r(&when, &local))
        return false;
    // The fields keep the conventions of std::tm: months count from 0 and years from 1900, so
    // March 2024 is stored as month 2, year 124.
    date = NeroItemDate{local.tm_sec,  local.tm_min,  local.tm_hour,
                        local.tm_mday, local.tm_mon,  local.tm_year,
                        local.tm_wday, local.tm_yday, local.tm_isdst};
    return true;
}

// A text of kItemFieldSize - 1 characters still fits the field with its terminator; one character
// more goes into a malloc copy and the field stays as it was. Read the text through GetItemName or
// GetItemSourcePath, which prefer the copy. `longField` must be null on entry: a short text does
// not reset it, and an old copy would hide the new text. False means that memory ran out.
bool StoreItemName(char (&field)[kItemFieldSize], char*& longField, const std::string& text)
{
    if (text.size() < kItemFieldSize)
    {
        std::memcpy(field, text.c_str(), text.size() + 1);
        return true;
    }
    longField = static_cast<char*>(std::malloc(text.size() + 1));
    if (!longField)
        return false;
    std::memcpy(longField, text.c_str(), text.size() + 1);
    return true;
}

// Setting the pointer to null makes a second release harmless, as free accepts null.
void ReleaseItemText(char*& longField)
{
    std::free(longField);
    longField = nullptr;
}

const char* GetItemName(const NeroIsoItem& item)
{
    return item.longFileName ? item.longFileName : item.fileName;
}

const char* GetItemSourcePath(const NeroIsoItem& item)
{
    return item.longSourceFilePath ? item.longSourceFilePath : item.sourceFilePath;
}

// Frees the item, the neighbours after it and everything below them. The copies go first, because
// the pointers to them are in the records that the library's call gives back.
void FreeItemTree(NeroIsoItem* list)
{
    if (!list)
        return;
    ReleaseItemCopies(list);
    if (auto* freeTree = NERO_FUNCTION(NeroFreeIsoItemTree))
        freeTree(list);
}

// Builds the items of one specification and calls itself for subfolders, with `depth` counting the
// levels. `list` is set on success alone; on a failure it stays null and what was built is already
// freed, so the caller has nothing to release.
EXITCODE BuildItemList(const std::string& specification, int depth, bool recursive,
                       NeroIsoItem*& list, std::vector<std::string>* notes)
{
    list = nullptr;
    CFileSpecFinder finder(specification);
    NameLeftOutLinks(finder, specification, notes);
    if (!finder.IsValid())
    {
        // A folder that cannot be read would silently leave its files off the disc.
        if (const int error = finder.GetError(); error != 0)
        {
            LogMessage("The folder '%s' cannot be read: %s\n",
                       SpecificationFolder(specification).c_str(), std::strerror(error));
            return EXITCODE_ERROR_OPENNING_FILE;
        }
        // Below the first level an empty folder is normal: the caller sees a null list and drops
        // the folder. At depth 0 the person's own specification matched nothing, which is an
        // error.
        if (depth > 0)
            return EXITCODE_OK;
        LogMessage("File specification '%s' resulted in no matches!\n", specification.c_str());
        return EXITCODE_FILE_NOT_FOUND;
    }

    std::string base;
    if (!ResolveBaseFolder(specification, base))
        return EXITCODE_INTERNAL_ERROR;
    // The root already ends in a slash; any other folder gets one, so base + name is a full path.
    if (base != "/")
        base += '/';

    NeroIsoItem* output = nullptr;
    for (; finder.IsValid(); finder.FindNext())
    {
        const std::string& name = finder.GetName();
        const bool directory = finder.IsDirectory();
        // Following these two would search the same folder again without end or climb out of it.
        if (directory && (name == "." || name == ".."))
            continue;
        // A file another run is still writing (a document being converted) is no part
        // of the disc: it is renamed to its real name once complete.
        if (!directory && platform::fs::IsLiveTemporary(name))
            continue;
        std::string itemPath = base + name;

        NeroIsoItem* item = CreateItem();
        if (!item)
        {
            FreeItemTree(output);
            return EXITCODE_OUT_OF_MEMORY;
        }
        // The item is linked before it is filled, so that on a later failure freeing `output`
        // covers it too. Adding at the head reverses the order: a, b, c become c, b, a.
        item->nextItem = output;
        output = item;
        item->isDirectory = directory ? 1 : 0;
        SetItemDate(*item, finder.GetCreateTime(), finder.GetWriteTime());
        // A folder gets a name but no source path; a file gets both.
        if (!StoreItemName(item->fileName, item->longFileName, name) ||
            (!directory &&
             !StoreItemName(item->sourceFilePath, item->longSourceFilePath, itemPath)))
        {
            FreeItemTree(output);
            return EXITCODE_OUT_OF_MEMORY;
        }
        // Without recursion a folder stays in the list as an empty item, and its content is not
        // read.
        if (!directory || !recursive)
            continue;

        itemPath += '/';
        itemPath += finder.GetWildcard();
        NeroIsoItem* children = nullptr;
        if (const EXITCODE code = BuildItemList(itemPath, depth + 1, true, children, notes);
            code != EXITCODE_OK)
        {
            FreeItemTree(output);
            return code;
        }
        if (!children)
        {
            // Folders with nothing to burn leave no trace on the disc.
            output = item->nextItem;
            // The item was added at the head, so moving `output` on is enough to unlink it. That
            // has to happen before this call, which clears nextItem.
            FreeSingleItem(item);
            continue;
        }
        item->firstChild = children;
    }
    list = output;
    return EXITCODE_OK;
}

// Hands back the handler that was set before, so the caller can restore it. An empty handler
// brings back the question at the console.
ConflictHandler SetConflictHandler(ConflictHandler handler)
{
    std::lock_guard lock(g_conflictMutex);
    std::swap(g_conflictHandler, handler);
    return handler;
}

// Moves the items of `list` into `root` and uses the list up whatever the outcome: an item is
// either linked into the tree or freed, and after a failure the rest is freed too. `root` stays
// valid and remains the caller's, even when the merge stops halfway.
EXITCODE MergeItemList(NeroIsoItem*& root, NeroIsoItem* list)
{
    while (list)
    {
        NeroIsoItem* item = list;
        list = list->nextItem;
        item->nextItem = nullptr;

        // `slot` points to the link that leads to an item, not to the item, so replacing works the
        // same at the head and in the middle. A file and a folder of the same name do not match
        // and both stay.
        NeroIsoItem** slot = &root;
        while (*slot && !((*slot)->isDirectory == item->isDirectory && SameName(**slot, *item)))
            slot = &(*slot)->nextItem;
        NeroIsoItem* existing = *slot;
        if (!existing)
        {
            item->nextItem = root;
            root = item;
            continue;
        }
        if (item->isDirectory)
        {
            // Two folders of one name become one: the existing record stays and takes over the new
            // one's content. The children are detached first, or freeing the new folder would free
            // them as well.
            NeroIsoItem* children = item->firstChild;
            item->firstChild = nullptr;
            FreeSingleItem(item);
            if (const EXITCODE code = MergeItemList(existing->firstChild, children);
                code != EXITCODE_OK)
            {
                FreeItemTree(list);
                return code;
            }
            continue;
        }
        // An existing item marked isReference is replaced without a question; for other files the
        // handler or the person decides.
        int choice = 1;
        if (!existing->isReference)
            choice = AskConflict(GetItemSourcePath(*existing), GetItemSourcePath(*item));
        if (choice == 0)
        {
            FreeSingleItem(item);
            continue;
        }
        if (choice == 1)
        {
            // The new file takes the old one's place in its folder.
            item->nextItem = existing->nextItem;
            *slot = item;
            // The new item has already taken over nextItem and *slot leads to it, so the old one
            // can go.
            FreeSingleItem(existing);
            continue;
        }
        // Reached when the answer was neither 0 nor 1. The item is already out of `list`, so the
        // two are freed separately.
        FreeSingleItem(item);
        FreeItemTree(list);
        return EXITCODE_FAILED_TO_CREATE_ISO_TRACK;
    }
    return EXITCODE_OK;
}

// Translates the options into the library's track flags. Joliet is the one option that works in
// reverse: with no option set, the result is NCITEF_USE_JOLIET alone.
std::uint32_t ComputeIsoTrackFlags(const EngineOptions& options)
{
    std::uint32_t flags = 0;
    if (!options.GetIsoNoJoliet())
        flags |= NCITEF_USE_JOLIET;
    if (options.GetIsoMode2())
        flags |= NCITEF_USE_MODE2;
    if (options.GetUseRockridge())
        flags |= NCITEF_USE_ROCKRIDGE;
    if (options.GetCreateIsoFs())
        flags |= NCITEF_CREATE_ISO_FS;
    if (options.GetCreateUdfFs())
        flags |= NCITEF_CREATE_UDF_FS;
    if (options.GetDVDVideoRealloc())
        flags |= NCITEF_DVDVIDEO_REALLOC;
    if (options.GetUseAllSpace())
        flags |= NCITEF_USE_ALLSPACE;
    if (options.GetRelaxJoliet())
        flags |= NCITEF_RELAX_JOLIET;
    if (options.GetDVDVideoCmpt())
        flags |= NCITEF_DVDVIDEO_CMPT;
    if (options.GetChecksums())
        flags |= NCITEF_CHECKSUM_LIST;
    return flags;
}

namespace
{

// The tree's documents with their items, and the number of its folders below the root.
void CollectDocuments(NeroIsoItem* list, const std::string& folder,
                      std::vector<SetDocument>& documents, std::vector<NeroIsoItem*>& items,
                      std::uint64_t& folders)
{
    // `documents` and `items` grow in step, so one index names the same file in both;
    // SelectSetDisc depends on it. Paths are relative to the disc's root, for instance "a/b.pdf",
    // and `folders` is added to, not reset.
    for (NeroIsoItem* item = list; item; item = item->nextItem)
    {
        const std::string path = folder + GetItemName(*item);
        if (item->isDirectory)
        {
            ++folders;
            CollectDocuments(item->firstChild, path + "/", documents, items, folders);
            continue;
        }
        SetDocument document;
        document.path = path;
        struct stat status
        {
        };
        // A file that stat cannot reach is still listed, with the size and time a new SetDocument
        // has.
        if (stat(GetItemSourcePath(*item), &status) == 0)
        {
            document.bytes = static_cast<std::uint64_t>(status.st_size);
            // Nanoseconds since 1970, widened before the multiplication: 5 seconds and 20
            // nanoseconds give 5,000,000,020.
            document.madeNs = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 +
                              status.st_mtim.tv_nsec;
        }
        documents.push_back(document);
        items.push_back(item);
    }
}

// Takes every file item not in `keep` out of the list, and every folder that is left
// without content by that; folders that were empty before stay.
void KeepDocuments(NeroIsoItem*& list, const std::vector<const NeroIsoItem*>& keep)
{
    NeroIsoItem** slot = &list;
    while (*slot)
    {
        NeroIsoItem* item = *slot;
        bool drop = false;
        if (item->isDirectory)
        {
            // Noted before the recursion empties the folder: one whose single file is dropped goes
            // too, while one that held nothing from the start is kept. Files are compared by the
            // address of their item, not by name.
            const bool hadContent = item->firstChild != nullptr;
            KeepDocuments(item->firstChild, keep);
            drop = hadContent && item->firstChild == nullptr;
        }
        else
            drop = std::find(keep.begin(), keep.end(), item) == keep.end();
        if (!drop)
        {
            slot = &item->nextItem;
            continue;
        }
        *slot = item->nextItem;
        // *slot already leads to the next item, so the slot itself must not move on; doing so
        // would skip one.
        FreeSingleItem(item);
    }
}

// The blocks a blank disc in the drive holds, at most --disc_blocks.
EXITCODE SetDiscBlocks(EngineRun& run, const EngineOptions& options, std::uint64_t& blocks)
{
    auto* getCDInfo = NERO_FUNCTION(NeroGetCDInfo);
    NeroCDInfo* info = getCDInfo && run.m_hDevice ? getCDInfo(run.m_hDevice, 0) : nullptr;
    if (!info)
        return EXITCODE_ERROR_GETTING_CD_INFO;
    // The whole capacity counts, not the free blocks. The option can lower it but not raise it:
    // with 2,000 blocks on the disc, a limit of 1,500 gives 1,500 and one of 3,000 gives 2,000. A
    // limit of 0 or less is ignored.
    blocks = info->capacityBlocks;
    if (auto* freeMem = NERO_FUNCTION(NeroFreeMem))
        freeMem(info);
    if (options.GetDiscBlocks() > 0)
        blocks =
            std::min<std::uint64_t>(blocks, static_cast<std::uint64_t>(options.GetDiscBlocks()));
    return EXITCODE_OK;
}

// Writes `text` to a new private file in the temporary folder; its path, or empty.
std::string WriteTemporaryText(const std::string& text)
{
    const std::string folder = platform::fs::TempPath();
    if (folder.empty())
        return {};
    std::string path = folder + "set-index-XXXXXX";
    // mkstemp creates the file for this user alone and writes the chosen name over the six X in
    // `path`, so `path` is the real name afterwards.
    const int fd = mkstemp(path.data());
    if (fd < 0)
        return {};
    bool written = true;
    // write may take less than it was offered: of 100 bytes perhaps 60, then the other 40. An
    // answer of 0 or less ends the loop as a failure; an empty text is a success without a call.
    for (std::size_t done = 0; done < text.size() && written;)
    {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        written = n > 0;
        done += written ? static_cast<std::size_t>(n) : 0;
    }
    // close stands first so that the descriptor is closed after a failed write too. Its own error
    // counts, since some write errors are reported only then, and an incomplete file is removed.
    if (close(fd) != 0 || !written)
    {
        unlink(path.c_str());
        return {};
    }
    return path;
}

// Narrows the tree to the documents of disc K of a set of N (--disc K --of N) and adds
// the set's index at its root; `volume` becomes the disc's volume name. The whole set is
// planned first, so a document no disc holds is refused before anything is written, and
// so is a set of another size than N.
EXITCODE SelectSetDisc(EngineRun& run, const EngineOptions& options, NeroIsoItem*& tree,
                       std::string& volume)
{
    // On a failure the tree may already be narrowed, but it is still the caller's to free.
    // `volume` is set at the very end, so it stays unchanged until then.
    std::uint64_t capacity = 0;
    if (const EXITCODE code = SetDiscBlocks(run, options, capacity); code != EXITCODE_OK)
        return code;
    std::vector<SetDocument> documents;
    std::vector<NeroIsoItem*> items;
    std::uint64_t folders = 0;
    CollectDocuments(tree, "", documents, items, folders);
    const std::string project = options.GetVolumeName() ? options.GetVolumeName() : "";
    const ProjectSetPlan set =
        PlanProjectSet(documents, folders, project, options.GetChecksums() != 0, capacity);
    const DiscSetPlan& plan = set.plan;
    if (plan.refusal)
    {
        LogMessage("%s\n", plan.refusal->c_str());
        return EXITCODE_FAILED_TO_CREATE_ISO_TRACK;
    }
    const auto count = static_cast<std::size_t>(options.GetDiscCount());
    // The disc count must match exactly, as the set's index and the volume name both depend on it.
    if (plan.discs.size() != count)
    {
        LogMessage("The project needs %zu %s of this medium, not %zu: write it with --of %zu. "
                   "Nothing was written.\n",
                   plan.discs.size(), plan.discs.size() == 1 ? "disc" : "discs", count,
                   plan.discs.size());
        return EXITCODE_FAILED_TO_CREATE_ISO_TRACK;
    }
    const auto number = static_cast<std::size_t>(options.GetDiscNumber());
    std::vector<const NeroIsoItem*> keep;
    // Disc numbers count from 1 and the plan's discs from 0, so --disc 2 reads discs[1]; the
    // number must lie between 1 and the count. `set.from` leads from the plan's index back to the
    // index in `documents`, and so in `items`.
    for (const std::size_t i : plan.discs[number - 1])
        keep.push_back(items[set.from[i]]);
    // Dropped items are freed here, so `items` must not be used after this line.
    KeepDocuments(tree, keep);

    // The path is stored in the run at once, so the file can be removed however this function
    // ends. It has to outlast the function, because the item refers to it by path.
    run.m_setIndexFile = WriteTemporaryText(SetIndexText(project, set.Planned(), plan));
    NeroIsoItem* index = run.m_setIndexFile.empty() ? nullptr : CreateItem();
    // The order of the tests matters: a null index ends the condition before it is used.
    if (!index || !StoreItemName(index->fileName, index->longFileName, kSetIndexName) ||
        !StoreItemName(index->sourceFilePath, index->longSourceFilePath, run.m_setIndexFile))
    {
        if (index)
            FreeSingleItem(index);
        LogMessage("The index of the set cannot be written to the temporary folder.\n");
        return EXITCODE_FAILED_TO_CREATE_ISO_TRACK;
    }
    const std::int64_t now = std::time(nullptr);
    SetItemDate(*index, now, now);
    // The index joins the tree like any file, so a document of the same name at the root goes
    // through the conflict question. The merge has used up the index even when it fails.
    if (const EXITCODE code = MergeItemList(tree, index); code != EXITCODE_OK)
        return code;
    volume = SetVolumeName(project, number, count);
    return EXITCODE_OK;
}

} // namespace

// Lists what a write of this one specification would take, by building the same tree and dropping
// it again. After a failure `documents` is empty and `folders` is 0.
EXITCODE ListWriteDocuments(const std::string& specification, bool recursive,
                            std::vector<SetDocument>& documents, std::uint64_t& folders)
{
    documents.clear();
    folders = 0;
    NeroIsoItem* tree = nullptr;
    std::vector<std::string> notes; // the write names them
    if (const EXITCODE code = BuildItemList(specification, 0, recursive, tree, &notes);
        code != EXITCODE_OK)
        return code;
    std::vector<NeroIsoItem*> items;
    CollectDocuments(tree, "", documents, items, folders);
    // The documents hold copies of their paths, so they outlive the tree; the pointers in `items`
    // do not.
    FreeItemTree(tree);
    return EXITCODE_OK;
}

// Sets `track` and `root` together at the end, so on a failure both are null. EXITCODE_OK with a
// null track means that there was nothing to put on the disc. After a success the caller holds the
// tree as `root`.
EXITCODE MakeIsoTrack(EngineRun& run, const EngineOptions& options, NeroIsoTrack*& track,
                          NeroIsoItem*& root)
{
    track = nullptr;
    root = nullptr;
    NeroIsoItem* tree = nullptr;
    if (ImportRequested(options))
    {
        if (const EXITCODE code = ImportDataTrack(run, options, tree); code != EXITCODE_OK)
            return code;
    }
    for (const char* specification : options.GetFileSpecs())
    {
        NeroIsoItem* list = nullptr;
        EXITCODE code = BuildItemList(specification ? specification : "", 0,
                                      options.GetRecursive(), list, &run.m_notes);
        if (code == EXITCODE_OK)
        {
            // The first list becomes the tree as it is. Later ones are merged, so in a conflict
            // the imported session or the earlier specification is the first file and the later
            // one the second.
            if (!tree)
                tree = list;
            else
                code = MergeItemList(tree, list);
        }
        if (code != EXITCODE_OK)
        {
            // `list` needs no release: BuildItemList leaves it null when it fails, and
            // MergeItemList has used it up.
            FreeItemTree(tree);
            return code;
        }
    }
    if (!tree)
        return EXITCODE_OK;
    // Must outlive the call that creates the track, because args.volumeName may point into it.
    std::string setVolume;
    // Runs after the last merge, since the plan has to see all documents of the set to divide
    // them.
    if (options.GetDiscCount() > 0)
    {
        if (const EXITCODE code = SelectSetDisc(run, options, tree, setVolume);
            code != EXITCODE_OK)
        {
            FreeItemTree(tree);
            return code;
        }
    }

    NeroIsoTrackArgs args{};
    args.size = 0;
    args.root = tree;
    args.secondRoot = nullptr;
    args.volumeName = setVolume.empty() ? options.GetVolumeName() : setVolume.c_str();
    args.flags = ComputeIsoTrackFlags(options);
    args.systemIdentifier = options.GetSystemIdentifier();
    args.volumeSet = options.GetVolumeSet();
    args.publisher = options.GetPublisher();
    args.dataPreparer = options.GetDataPreparer();
    args.application = options.GetApplication();
    args.copyright = options.GetCopyright();
    args.abstractFile = options.GetAbstract();
    args.bibliographicFile = options.GetBibliographic();
    auto* createTrack = NERO_FUNCTION(NeroCreateIsoTrackEx);
    NeroIsoTrack* made = createTrack ? createTrack(nullptr, &args, NCITEF_USE_STRUCT) : nullptr;
    if (!made)
    {
        // No track was made, so the tree is still owned here.
        FreeItemTree(tree);
        return EXITCODE_FAILED_TO_CREATE_ISO_TRACK;
    }
    track = made;
    root = tree;
    return EXITCODE_OK;
}
