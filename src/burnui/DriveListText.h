// Reading the engine's drive list text: one "%c %-31s\n" line per drive, the drive
// letter (or '?') in the first column and the device name, padded with blanks to 31
// characters, from the third. Any thread.
#pragma once

#include <string>

// The first column of the first line whose name, without its padding, equals
// `recorder`; 0 when no line has that name. A whole name is compared, never a part of
// one, so that a recorder whose name lies inside another's (or an empty name) never
// takes that drive's letter.
char FindDriveLetter(const std::string& driveList, const std::string& recorder);
