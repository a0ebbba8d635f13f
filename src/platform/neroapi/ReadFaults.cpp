/*
 * Keeps the text of the first source file that failed during a write, until Clear makes room for
 * another.
 */
#include "platform/neroapi/internal/ReadFaults.h"

namespace neroapi
{

void ReadFaults::Record(const std::string& path, const std::string& reason)
{
    const std::lock_guard<std::mutex> hold(m_mutex);
    if (!m_text.empty())
        return;
    m_text = "File " + path + " changed or could not be read during the write: " + reason;
    // Raised after the text is stored, so a thread that sees it through an acquire load finds the
    // text complete.
    m_any.store(true, std::memory_order_release);
}

std::string ReadFaults::Text() const
{
    const std::lock_guard<std::mutex> hold(m_mutex);
    return m_text;
}

void ReadFaults::Clear()
{
    const std::lock_guard<std::mutex> hold(m_mutex);
    m_text.clear();
    m_any.store(false, std::memory_order_release);
}

} // namespace neroapi
