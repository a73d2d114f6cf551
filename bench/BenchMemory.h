#pragma once

#include <functional>

// Resident memory of this process in bytes (/proc/self/statm), 0 where it cannot be read.
double residentBytes();

// How far resident memory rose above its level before work while work ran: sampled every 2 ms
// on another thread, and once more when work has returned (what it stored outside itself still
// counts; keep a result there to have it measured).
double peakResidentGrowth(const std::function<void()> &work);
