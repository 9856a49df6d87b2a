#pragma once

#include <string>
#include <vector>

#include "simulation/simulation_run.h"

namespace dualtask::simulation {

// The options that make a sweep what it is, in one normal form: every setting that shapes its
// results written out (defaults included) in a fixed order, each number in the shortest text that
// reads back to the same value. Two command lines that play the same sessions give the same list,
// whatever their order or the defaults they spell out; parsed back, it gives the same sweep.
std::vector<std::string> CanonicalSweepArguments(const SimulationSettings& settings,
                                                 const Sweep& sweep);

// 64-bit FNV-1a over `text`, as 16 lower-case hex digits: a part file's check of its own rows.
std::string TextChecksum(const std::string& text);

}  // namespace dualtask::simulation
