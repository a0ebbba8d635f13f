// SHA-256 of a stream of bytes, from OpenSSL's libcrypto.
//
// Threads: one object is used by one thread at a time; objects on different threads are
// independent.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace hash
{

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256
{
public:
    // A new digest of no bytes yet. Throws std::bad_alloc when libcrypto has no memory
    // for its context.
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // Adds `size` bytes.
    void Update(const void* data, std::size_t size);

    // The digest of every byte added since construction or the last Reset; afterwards
    // the object starts again from no bytes.
    Sha256Digest Finish();

    // Forgets the bytes added so far.
    void Reset();

    // The digest of one block of bytes.
    static Sha256Digest Of(const void* data, std::size_t size);

private:
    void* m_context;
};

// The 64 lowercase hex digits of a digest, as sha256sum writes them.
std::string ToHex(const Sha256Digest& digest);

// The digest that 64 hex digits (either case) spell; false when `text` is anything else.
bool FromHex(const std::string& text, Sha256Digest& digest);

} // namespace hash
