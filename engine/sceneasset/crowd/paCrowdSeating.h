#pragma once
// The seat sections of a loaded seating model as the scene library holds
// it: one section per render node, in walk order, each with its own copy of
// its shader instance, its seats read from the node's vertex and index
// blocks (the jitter written back into them) and its "ST" stream rebound to
// a half-float block the crowd rewrites. Scene files are outside data: a
// node whose data is not well-formed seat quads gets a section without
// seats, and the reason is logged.
#include <cstdint>
#include <memory>
#include <vector>

class PNode;
class PVisibleRenderNode;
class paRand15;
struct CCrowdSection;

// The section of one render node (the stage bit "paCrowd" added to its
// render object).
std::unique_ptr<CCrowdSection> buildSectionFromNode(PVisibleRenderNode* node, paRand15& jitter);

// The sections of the model whose root is given, in walk order: a node,
// then its later siblings with their subtrees, then its children.
std::vector<std::unique_ptr<CCrowdSection>> buildSeatingSections(PNode* root, paRand15& jitter);
