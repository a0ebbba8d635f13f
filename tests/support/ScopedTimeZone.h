// A fixed local time zone for a test, so that expected dates can be written down as
// fixed values: sets TZ (and tzset) for the object's lifetime, then puts the previous
// setting back. The test's thread only; no other thread may convert times meanwhile.
#pragma once

#include <optional>
#include <string>

namespace testsupport
{

// Central European time with its summer time (UTC+1, UTC+2 from the last Sunday of
// March 02:00 to the last Sunday of October 03:00), as a POSIX rule: it needs no time
// zone database.
inline constexpr const char* kCentralEuropeanTime = "CET-1CEST,M3.5.0,M10.5.0/3";

class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char* zone = kCentralEuropeanTime);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> m_previous;
};

} // namespace testsupport
