#pragma once

// Peak resident memory of this process, in kilobytes, since the last reset (or since start when
// the system cannot reset it).
long peakMemoryKb();
// Starts a new peak measurement where Linux allows it; returns false when it does not.
bool resetPeakMemory();
