#pragma once
// Finding nodes of a subtree by nickname. A name is compared lower-cased
// (ASCII letters only), cut at its first '#' and at 259 characters; a name
// that starts with '#' finds nothing, and nodes without a nickname never
// match. The search is pre-order from the root, the root included, so the
// first match is the one nearest the top and, among siblings, first listed.
#include <cstdint>

class PNode;

PNode* findNodeByName(PNode* root, const char* name);
// out[i] becomes the first node matching names[i]; entries whose name finds
// nothing, starts with '#', or repeats an earlier name stay as they were.
void findNodesByNames(PNode* root, const char* const* names, PNode** out, int32_t count);
