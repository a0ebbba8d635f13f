/*
 * Tests a name against the rules in a fixed order and returns the message of the first one broken.
 * The UTF-8 check runs first because it also yields the length in characters, and the byte tests
 * after it can then rely on well-formed text.
 */
#include "project/ProjectName.h"

#include <cstddef>
#include <string_view>

namespace project
{
namespace
{

// The number of code points of a valid UTF-8 text (overlong forms, surrogates and
// values beyond U+10FFFF are invalid), or -1 when it is not valid.
std::ptrdiff_t CountUtf8(const std::string& text)
{
    std::ptrdiff_t count = 0;
    std::size_t i = 0;
    while (i < text.size())
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t point = 0;
        // The lead byte fixes the sequence length and gives the top bits. 80..C1 and F5..FF cannot
        // start a valid sequence and are refused.
        if (lead < 0x80)
            length = 1, point = lead;
        else if (lead >= 0xC2 && lead <= 0xDF)
            length = 2, point = lead & 0x1Fu;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3, point = lead & 0x0Fu;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4, point = lead & 0x07u;
        else
            return -1;
        if (i + length > text.size())
            return -1;
        for (std::size_t k = 1; k < length; ++k)
        {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return -1;
            // Each following byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29 =
            // 0xE9.
            point = (point << 6) | (next & 0x3Fu);
        }
        // Two-byte forms need no range test, since a lead of C2 or more already gives at least
        // 0x80.
        if ((length == 3 && (point < 0x800 || (point >= 0xD800 && point <= 0xDFFF))) ||
            (length == 4 && (point < 0x10000 || point > 0x10FFFF)))
            return -1;
        i += length;
        ++count;
    }
    return count;
}

bool HasForbiddenCharacter(const std::string& name)
{
    for (std::size_t i = 0; i < name.size(); ++i)
    {
        // Where char is signed, bytes from 0x80 up would be negative and wrongly pass for control
        // characters below.
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F)
            return true;
        if (std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos)
            return true;
        // The C1 controls U+0080..U+009F are encoded as C2 80..C2 9F.
        if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}

} // namespace

std::string ProjectNameProblem(const std::string& name)
{
    const std::ptrdiff_t length = CountUtf8(name);
    // Must come before the cast below, which would turn -1 into a huge length and report the wrong
    // problem.
    if (length < 0)
        return kNameNotTextMessage;
    if (length == 0)
        return kNameEmptyMessage;
    if (static_cast<std::size_t>(length) > kMaxProjectName)
        return kNameTooLongMessage;
    // front() and back() need a non-empty name, which the length test above ensures.
    if (name.front() == ' ' || name.back() == ' ' || name.back() == '.' ||
        HasForbiddenCharacter(name))
        return kNameInvalidMessage;
    if (name.find(".prj") != std::string::npos)
        return kNamePrjMessage;
    if (name.front() == '@' || name.starts_with("--"))
        return kNameLeadingSignMessage;
    return {};
}

} // namespace project
