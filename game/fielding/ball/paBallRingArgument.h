#pragma once
// A trajectory ring bound as a knowledge job's argument: a record that states
// its own size in its header. Shape: room for the header. Contents: a
// capacity a ring can have, the size it gives, and the buffer exactly that
// size, so that every slot a reader's index reaches lies in the buffer.
class paKernelArgs;
struct CJobBuffer;

bool ballRingRoom(const paKernelArgs& args, const CJobBuffer& b, const char* what);
bool ballRingArg(const paKernelArgs& args, const CJobBuffer& b, const char* what);
