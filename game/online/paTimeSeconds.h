#pragma once
// The seconds clock that work split into per-frame slices measures its budget
// with (profile reads and writes, the career tables). Tests install their own
// source so that they, not the machine's speed, decide where a slice ends.
using paTimeSecondsSource = double (*)();

// Seconds from an arbitrary start, from the installed source or, with none,
// the high-resolution clock.
double getTimeSeconds();
// Installs the source (null: the high-resolution clock); returns the previous
// one. For tests.
paTimeSecondsSource setTimeSecondsSource(paTimeSecondsSource source);
