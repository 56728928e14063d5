#pragma once

namespace plat {

// The number of processors online, at least 1. $TV_CPUS, when it holds a
// positive number, replaces it (so that runs can be sized alike everywhere).
int processorCount();

// The processors this process may run on: its affinity, and no more than
// a cgroup's processor quota allows (a container's limit); at least 1.
// $TV_CPUS does not change it. For decisions that depend on the machine
// itself, such as whether a thread may spin without taking a processor
// from another.
int schedulableProcessorCount();

// The processors a cgroup's quota text allows, rounded up: "QUOTA PERIOD"
// in microseconds as cpu.max holds it, "max PERIOD" (or a negative quota,
// as cgroup v1 writes none) for no limit, which gives 0, as does text that
// does not read.
int quotaProcessors(const char* text);

// The machine's name (the host name), zero-terminated in out and cut to fit
// capacity bytes; "" when the system gives none.
void computerName(char* out, int capacity);

// The load address of the program's own module (the executable); 0 when the
// system names none.
unsigned long long programModuleBase();

} // namespace plat
