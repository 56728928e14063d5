#pragma once
// Small stateless helpers that render stages share: marking the render
// instances a stage draws with its stage-mask bit, and making the root nodes
// and shader instances stages own in a scene database.
#include "engine/scene/types/PResult.h"

#include <cstdint>

class CDatabase;
class PDatabase;
class PElementType;
class PNode;
class PRenderInstance;
class PRenderInterface;
class PRootNode;
class PShaderInstance;

// 5 when the instance's stage mask holds every bit of mask already (nothing
// changes); else ORs mask into the stage mask and into the accumulated mask
// where that lacks it, and answers 0. Repeating it for one instance and
// stage is harmless.
PResult addRenderMaskBits(PRenderInstance* instance, uint64_t mask);
// 5 when the stage mask lacks a bit of mask (nothing changes); else clears
// mask from the stage mask, and from the accumulated mask when it holds all
// of mask; 0.
PResult removeRenderMaskBits(PRenderInstance* instance, uint64_t mask);
// addRenderMaskBits for every render instance of the nodes of a kind of
// nodeType below root (root included) whose shader group's pass-flag word
// holds every bit of passFlags. Nothing for a null root.
void addRenderMaskBitsByPassFlags(PNode* root, const PElementType* nodeType, uint32_t passFlags, uint64_t mask);
// The same with removeRenderMaskBits.
void removeRenderMaskBitsByPassFlags(PNode* root, const PElementType* nodeType, uint32_t passFlags, uint64_t mask);

// The shader globals "paGammaCorrection" and "paOutputGamma" from the
// graphics settings' gamma (kept within [0, 1]): 0.6 to 3.8, 2.2 at 0.5.
void setOutputGammaGlobals(float gammaSetting);

// A ROOTNODE with the id, entered into the database's id table. Null when
// creation fails (creation's status), when the id table refuses it (a
// duplicate id: addObject's status, and the object is gone) or when the
// object has no id (13). status may be null.
PRootNode* createNamedRootNode(PDatabase* database, const char* id, PResult* status);

// A new shader instance of the group named groupName in the asset's
// database, made in target (null: the asset's database) under an id made
// unique there from the group's name; with a render interface the group's
// platform shader is prepared for it. Null when the database has no such
// shader group or the instance could not be made.
PShaderInstance* createShaderInstanceForGroup(const char* groupName, CDatabase* asset,
                                              PRenderInterface* renderInterface, PDatabase* target = nullptr);
