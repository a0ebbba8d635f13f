#include "burn/ParameterFileTokenizer.h"

namespace
{

bool IsWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\0';
}

} // namespace

std::vector<std::string> TokenizeParameterFile(std::string_view bytes)
{
    std::vector<std::string> tokens;
    std::size_t i = 0;
    const std::size_t size = bytes.size();
    const auto skipComment = [&]
    {
        while (i < size && bytes[i] != '\n')
            ++i;
    };

    while (i < size)
    {
        const char c = bytes[i];
        if (IsWhiteSpace(c))
        {
            ++i;
            continue;
        }
        if (c == ';')
        {
            skipComment();
            continue;
        }

        std::string token;
        if (c == '"')
        {
            ++i;
            while (i < size && bytes[i] != '"' && bytes[i] != ';' && bytes[i] != '\0')
                token += bytes[i++];
            if (i < size && bytes[i] == '"')
                ++i;
        }
        else
        {
            while (i < size && !IsWhiteSpace(bytes[i]) && bytes[i] != ';')
                token += bytes[i++];
        }
        tokens.push_back(std::move(token));
        if (i < size && bytes[i] == ';')
            skipComment();
    }
    return tokens;
}
