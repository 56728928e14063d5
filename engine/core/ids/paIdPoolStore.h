#pragma once
// The id-pool store kernel: copies records into the pool elements of the
// ids a player list names, so a stage whose jobs write records of their own
// can hand them to the pool on the workers, with no wait on the scripts'
// thread before the next stage reads the pool.
//
// Buffers: input 0 the CIdList; inputs 1.. the records (at most 31), record
// k going to the id in slot k - 1 of the list; output 0 the pool. Each record
// is copied over the element of its id, the pool's element size in bytes;
// an id the list does not name (slot k - 1 at or past its count) or the pool
// does not hold is skipped, so the pool's ids and order never change.
//
// The counts, the list's size and room for the pool's header are the
// caller's to keep: anything else stops the program, as any kernel does on a
// bad buffer. What the pool and the records hold may change after a script's
// push: a pool header that does not match its buffer or a record smaller
// than the pool's elements writes nothing. A script's push checks all of it
// first and raises a Lua error.
class paJobType;

constexpr const char* kIdPoolStoreJobName = "paIdPoolStore_job_";

// The kernel's job type, registered under kIdPoolStoreJobName.
extern paJobType g_idPoolStoreJobType;
