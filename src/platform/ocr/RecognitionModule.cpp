#include "platform/ocr/RecognitionModule.h"

#include "platform/dynlib/DynamicLibrary.h"
#include "platform/fs/Paths.h"
#include "platform/ocr/ModuleEntry.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace ocr
{
namespace
{

// libtesseract's OpenMP runtime.
constexpr const char* kOpenMpRuntime = "libgomp.so.1";

struct Module
{
    std::mutex mutex;
    std::string path; // empty: beside the executable
    // Each module loaded, by its path (there is one, but for tests that name others).
    std::map<std::string, LedgerlyRecognitionNewPoolFn> loaded;
};

Module& TheModule()
{
    static Module module;
    return module;
}

// Empty when the executable's folder cannot be told.
std::string PathLocked(const Module& module)
{
    if (!module.path.empty())
        return module.path;
    const std::string folder = platform::fs::ProgramFolder();
    return folder.empty() ? std::string() : folder + "/" + kModuleFileName;
}

// The module's pool maker, the module loaded first when it is not yet; null with the
// reason when it cannot be. A failed load is tried again next time (the module may
// have been installed meanwhile). Called with the module's mutex held.
LedgerlyRecognitionNewPoolFn LoadLocked(Module& module, std::string& error)
{
    const std::string path = PathLocked(module);
    if (const auto it = module.loaded.find(path); it != module.loaded.end())
        return it->second;
    if (path.empty())
    {
        error = "text recognition cannot be found (the program's own folder is not known)";
        return nullptr;
    }
    if (::access(path.c_str(), F_OK) != 0)
    {
        error = "text recognition is not installed (there is no " + path + ")";
        return nullptr;
    }
    LimitRecognitionThreads(nullptr);
    void* handle = platform::dynlib::Load(path);
    if (handle == nullptr)
    {
        error = "text recognition could not be loaded: " + platform::dynlib::LastError();
        return nullptr;
    }
    auto interface = reinterpret_cast<LedgerlyRecognitionInterfaceFn>(
        platform::dynlib::FindSymbol(handle, kModuleInterfaceSymbol));
    auto newPool = reinterpret_cast<LedgerlyRecognitionNewPoolFn>(
        platform::dynlib::FindSymbol(handle, kModuleNewPoolSymbol));
    if (interface == nullptr || newPool == nullptr || interface() != kModuleInterface)
    {
        error = "text recognition belongs to another build of the program (" + path + ")";
        platform::dynlib::Unload(handle);
        return nullptr;
    }
    // Kept loaded for good: its library's threads and state outlive any pool.
    module.loaded.emplace(path, newPool);
    return newPool;
}

} // namespace

unsigned RecognitionPool::DefaultWorkers()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 1 ? cores - 1 : 1;
}

void LimitRecognitionThreads(char** argv)
{
    const char* limit = std::getenv("OMP_THREAD_LIMIT");
    if (limit != nullptr && std::string_view(limit) == "1")
        return;
    ::setenv("OMP_THREAD_LIMIT", "1", 1);
    if (argv != nullptr && platform::dynlib::IsLoaded(kOpenMpRuntime))
        ::execv("/proc/self/exe", argv);
    // Not started again: the runtime is loaded with the module and reads the limit
    // then, or (the new start failed) recognition runs with more threads than it should.
}

std::string RecognitionModulePath()
{
    Module& module = TheModule();
    const std::lock_guard<std::mutex> lock(module.mutex);
    return PathLocked(module);
}

void UseRecognitionModule(const std::string& path)
{
    Module& module = TheModule();
    const std::lock_guard<std::mutex> lock(module.mutex);
    module.path = path;
}

std::unique_ptr<RecognitionPool> OpenRecognitionPool(const std::string& languages, std::string& error,
                                                     unsigned workers)
{
    Module& module = TheModule();
    LedgerlyRecognitionNewPoolFn newPool = nullptr;
    {
        const std::lock_guard<std::mutex> lock(module.mutex);
        newPool = LoadLocked(module, error);
    }
    if (newPool == nullptr)
        return nullptr;
    std::unique_ptr<RecognitionPool> pool(newPool(languages.c_str(), workers));
    if (!pool)
        error = "text recognition could not start its workers";
    return pool;
}

} // namespace ocr
