// The rules for project names. A name becomes a folder, a file name and the disc's
// volume name, so it must be one harmless path component.
#pragma once

#include <string>

namespace project
{

// The message for a name longer than the limit.
inline constexpr const char* kNameTooLongMessage =
    "The length of project name exceeds the limit of 10 characters.\nPlease correct the "
    "project name.";

// The messages for the other names that cannot be used.
inline constexpr const char* kNameEmptyMessage =
    "The project name is empty.\nPlease enter a project name.";
// Folder names that other systems refuse or change (a trailing dot or blank is dropped
// there, so the disc's folder would not be the project's), and the wildcards of the
// engine's file specification.
inline constexpr const char* kNameInvalidMessage =
    "The project name cannot begin or end with a blank, cannot end with a dot and cannot "
    "contain / \\ : * ? \" < > | or control characters.\nPlease correct the project name.";
// The listing strips the project file's ".prj": a name holding it would come back as
// another project.
inline constexpr const char* kNamePrjMessage =
    "The project name cannot contain \".prj\".\nPlease correct the project name.";
// A name becomes an argument of the burn engine, where a leading '@' names a parameter
// file and a leading "--" an option (a single '-' is an ordinary character there).
inline constexpr const char* kNameLeadingSignMessage =
    "The project name cannot begin with \"@\" or \"--\".\nPlease correct the project name.";
inline constexpr const char* kNameNotTextMessage =
    "The project name holds bytes that are not valid text.\nPlease correct the project name.";

// The longest accepted name, in characters (code points).
inline constexpr std::size_t kMaxProjectName = 10;

// Empty when `name` is acceptable: valid UTF-8, 1 to 10 characters, no blank at either
// end, no dot at the end (so neither "." nor ".."), none of / \ : * ? " < > |, NUL or
// another control character, no ".prj" anywhere, and no leading '@' or "--". Otherwise
// the message that explains the refusal (for an error box with an OK button). Any
// thread.
std::string ProjectNameProblem(const std::string& name);

} // namespace project
