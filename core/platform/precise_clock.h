// The current time in UTC to the millisecond, and the local zone's offset.
//
// DateTime::Now() gives local wall-clock time to the second; unique
// identifiers (Message-IDs) need milliseconds and UTC. Like DateTime's clock,
// this one can be set by a test.
#pragma once

#include <functional>

struct UtcTimeMs {
  int year = 1970, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
  int millisecond = 0;
};

// Now, from the system clock or the clock a test set.
UtcTimeMs UtcNowMs();
// Replaces the clock (for tests); an empty function restores the system clock.
void SetUtcClockForTesting(std::function<UtcTimeMs()> clock);

// Minutes east of UTC of the local time zone now (540 in Japan), taking
// daylight saving time into account.
int LocalUtcOffsetMinutes();
