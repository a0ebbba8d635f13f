// Running a program from a test: no shell, its standard output captured.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport
{

// Runs a program with arguments (no shell; found on PATH) in the folder `folder` (empty:
// the current one); returns its exit status (-1 when it could not run or did not exit)
// and its standard output in `output` (read and dropped when null). Standard error goes where the test's goes.
// `started`, when given, receives the program's process id as soon as it runs (to
// signal it).
int RunProgram(const std::vector<std::string>& arguments, std::string* output = nullptr,
               const std::string& folder = {}, const std::function<void(pid_t)>& started = {});

} // namespace testsupport
