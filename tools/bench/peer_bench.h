// Shared by the peer benchmarks (peer_*.cpp, one program, see peer_main.cpp):
// a row's aim as the most the project's time may be, divided by the peer's.
#pragma once

int peerAim(const char* row, const char* peer, double ratio);

#define PEER_AIM_NAME2(line) peerAim_##line
#define PEER_AIM_NAME(line) PEER_AIM_NAME2(line)
// PEER_AIM("small_256_live", "mimalloc", 2.0);
#define PEER_AIM(row, peer, ratio) static const int PEER_AIM_NAME(__LINE__) = peerAim(row, peer, ratio)
