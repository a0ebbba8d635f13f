// Turns fuzz bytes into an argument vector: NUL bytes separate the arguments, and every
// argument lives in a buffer of its own, so that reading past an argument's end, or past
// the vector's last element, is caught by the address sanitizer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

class FuzzVector
{
public:
    FuzzVector(const std::uint8_t* data, std::size_t size)
    {
        std::size_t start = 0;
        for (std::size_t i = 0; i <= size && m_arguments.size() < kMaxArguments; ++i)
        {
            if (i < size && data[i] != 0)
                continue;
            const std::size_t length = i - start;
            auto argument = std::make_unique<char[]>(length + 1);
            if (length)
                std::memcpy(argument.get(), data + start, length);
            argument[length] = '\0';
            m_pointers.push_back(argument.get());
            m_arguments.push_back(std::move(argument));
            start = i + 1;
        }
        m_array = std::make_unique<const char*[]>(m_pointers.size());
        for (std::size_t i = 0; i < m_pointers.size(); ++i)
            m_array[i] = m_pointers[i];
    }

    int Count() const { return static_cast<int>(m_pointers.size()); }
    const char* const* Arguments() const { return m_array.get(); }

private:
    static constexpr std::size_t kMaxArguments = 256;
    std::vector<std::unique_ptr<char[]>> m_arguments;
    std::vector<const char*> m_pointers;
    std::unique_ptr<const char*[]> m_array;
};
