// The millisecond within the current second, for the few texts that carry
// one (multipart boundaries). Read through one accessor so that a test can
// fix it together with DateTime::SetClockForTesting.
#pragma once

#include <functional>

// 0 .. 999.
int CurrentMillisecond();
// Replaces the source (for tests); an empty function restores the system clock.
void SetMillisecondClockForTesting(std::function<int()> clock);
