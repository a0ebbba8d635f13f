/*
 * Keeps heap blocks in one process-wide table and hands out their keys in the form of pointers.
 * The functions that take a handle look it up under the table's mutex and act only when it is
 * found. Lock counts are bookkeeping: they do not keep GlobalFree from releasing a block.
 */
#include "platform/memory/GlobalMemory.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

namespace
{

// size is the size asked for, so it is 0 for an empty block although one byte is allocated.
struct Block
{
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t size = 0;
    unsigned locks = 0;
};

// Handles are numbers that are never reused, so a stale handle is recognised
// instead of reaching a block that belongs to someone else.
struct Registry
{
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, Block> blocks;
    std::uintptr_t next = 0x1000;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

// The caller must hold the registry's mutex, and go on holding it while it uses the returned
// block.
Block* Find(Registry& registry, HGLOBAL hMem)
{
    auto it = registry.blocks.find(reinterpret_cast<std::uintptr_t>(hMem));
    return it == registry.blocks.end() ? nullptr : &it->second;
}

} // namespace

HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes)
{
    if (bytes > kMaxGlobalBlock)
    {
        return nullptr;
    }
    Block block;
    // One byte at least, so that an empty block still has an address to lock.
    block.bytes.reset(new (std::nothrow) unsigned char[bytes == 0 ? 1 : bytes]);
    if (!block.bytes)
    {
        return nullptr;
    }
    // Without this flag the bytes are left uninitialised.
    if ((flags & GMEM_ZEROINIT) != 0)
    {
        std::memset(block.bytes.get(), 0, bytes);
    }
    block.size = bytes;
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    // Handles run 0x1000, 0x1010, 0x1020 and so on, which keeps them apart from null, the failure
    // result.
    const std::uintptr_t id = registry.next;
    registry.next += 0x10;
    registry.blocks.emplace(id, std::move(block));
    return reinterpret_cast<HGLOBAL>(id);
}

void* GlobalLock(HGLOBAL hMem)
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    Block* block = Find(registry, hMem);
    if (block == nullptr)
    {
        return nullptr;
    }
    ++block->locks;
    return block->bytes.get();
}

BOOL GlobalUnlock(HGLOBAL hMem)
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    Block* block = Find(registry, hMem);
    // Refusing at 0 keeps the unsigned count from wrapping round.
    if (block == nullptr || block->locks == 0)
    {
        return FALSE;
    }
    --block->locks;
    return block->locks > 0 ? TRUE : FALSE;
}

std::size_t GlobalSize(HGLOBAL hMem)
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    Block* block = Find(registry, hMem);
    return block == nullptr ? 0 : block->size;
}

HGLOBAL GlobalFree(HGLOBAL hMem)
{
    // Declared before the lock, so it is destroyed after the mutex is released and the memory is
    // freed outside it.
    std::unique_ptr<unsigned char[]> released;
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    auto it = registry.blocks.find(reinterpret_cast<std::uintptr_t>(hMem));
    if (it == registry.blocks.end())
    {
        return hMem;
    }
    released = std::move(it->second.bytes);
    registry.blocks.erase(it);
    return nullptr;
}
