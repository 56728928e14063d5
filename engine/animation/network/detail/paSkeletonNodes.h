#pragma once
// The one place a network instance finds its skeleton's scene nodes: each
// name under the scene root, in one walk of the tree (text from a '#' on is
// ignored, names compare without regard to case); null where none matches.
#include <cstdint>

class PNode;

void resolveSkeletonNodes(PNode* root, const char* const* names, PNode** out, int32_t count);
