// The bridge's rows of the peer program: luabind_bench's loops, named as
// "<row>/project" beside the hand-written "<row>/hand" (see its end).
#define TV_PEER_BENCH 1
#include "tools/bench/luabind_bench.cpp"
