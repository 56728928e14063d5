#pragma once

namespace plat {

// The number of processors online, at least 1. $TV_CPUS, when it holds a
// positive number, replaces it (so that runs can be sized alike everywhere).
int processorCount();

// The processors this process may run on (its affinity), at least 1;
// $TV_CPUS does not change it. For decisions that depend on the machine
// itself, such as whether a thread may spin without taking a processor
// from another.
int schedulableProcessorCount();

// The machine's name (the host name), zero-terminated in out and cut to fit
// capacity bytes; "" when the system gives none.
void computerName(char* out, int capacity);

// The load address of the program's own module (the executable); 0 when the
// system names none.
unsigned long long programModuleBase();

} // namespace plat
