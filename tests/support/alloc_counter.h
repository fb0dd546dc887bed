#pragma once
// Counts heap allocations while switched on (the sanitizers bring their own
// allocator, so the count is only available without them).

bool AllocationCountAvailable();
void StartCountingAllocations();
// Stops counting and returns the allocations since the start.
long StopCountingAllocations();

// What the decoder's reservation allocates (its blocks are given back).
long CountReservationAllocations();
