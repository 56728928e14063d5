#pragma once

namespace plat {

// The number of processors online, at least 1. $TV_CPUS, when it holds a
// positive number, replaces it (so that runs can be sized alike everywhere).
int processorCount();

} // namespace plat
