/*
 * Computes SHA-256 digests with OpenSSL's EVP interface and converts them to and from hex text.
 * The constructor readies a context, Update feeds it the message in one or more pieces, and Finish
 * returns the digest and resets the context for the next message. Of does all this for one block
 * of memory.
 */
#include "platform/hash/Sha256.h"

#include <new>
#include <openssl/evp.h>

namespace hash
{
namespace
{

// Fetched once: EVP_sha256() would look the implementation up on every Init.
const EVP_MD* Algorithm()
{
    static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return algorithm;
}

EVP_MD_CTX* ContextOf(void* context)
{
    return static_cast<EVP_MD_CTX*>(context);
}

} // namespace

Sha256::Sha256() : m_context(EVP_MD_CTX_new())
{
    if (!m_context || !Algorithm() || EVP_DigestInit_ex2(ContextOf(m_context), Algorithm(), nullptr) != 1)
    {
        // The destructor does not run for an object whose constructor throws, so the context is
        // freed here; null is allowed. A missing algorithm is reported as std::bad_alloc too.
        EVP_MD_CTX_free(ContextOf(m_context));
        throw std::bad_alloc();
    }
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(ContextOf(m_context));
}

void Sha256::Update(const void* data, std::size_t size)
{
    EVP_DigestUpdate(ContextOf(m_context), data, size);
}

Sha256Digest Sha256::Finish()
{
    Sha256Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(ContextOf(m_context), digest.data(), &length);
    Reset();
    return digest;
}

void Sha256::Reset()
{
    // A null algorithm keeps the one the constructor set.
    EVP_DigestInit_ex2(ContextOf(m_context), nullptr, nullptr);
}

Sha256Digest Sha256::Of(const void* data, std::size_t size)
{
    Sha256 sha;
    sha.Update(data, size);
    return sha.Finish();
}

std::string ToHex(const Sha256Digest& digest)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (std::uint8_t byte : digest)
    {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

// Takes both letter cases. When a bad digit turns up, the bytes before it are already written to
// `digest`.
bool FromHex(const std::string& text, Sha256Digest& digest)
{
    if (text.size() != 64)
        return false;
    auto value = [](char c) -> int
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < 32; ++i)
    {
        const int high = value(text[2 * i]);
        const int low = value(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        // "a7" gives 10 * 16 + 7 = 167.
        digest[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

} // namespace hash
