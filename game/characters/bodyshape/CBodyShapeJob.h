#pragma once
// The per-frame body-shape job of one character: after the animation has
// posed the skeleton, it turns the head and eyes (the look-at pass), drives
// the spring joints and then applies the body-shape modifiers to the world
// matrices bound to the character's joint table, all in place on a worker of
// job queue 1. The owner kicks it with the four buffers and waits for it
// (helping on queue 1) before touching any of them or the skeleton again.
#include "engine/core/math/paVector.h"

class CBodyShapeModifierList;
class CCricketHeadLookAtState;
class CJob;
class CJobManager;
class CJointTable;
class CProceduralJointSet;

constexpr int32_t kBodyShapeJobQueue = 1;
extern const char* const kBodyShapeJobName; // "paCricketBodyShapeModifier_job_"

// A job record of the type over the four buffers (each input its own
// output), or null when no record is free. The joint table's matrices must
// be bound first. Push it on kBodyShapeJobQueue; give it back with
// CJobManager::deleteJob.
CJob* createBodyShapeJob(CJobManager* jobs, CJointTable* joints, CBodyShapeModifierList* list,
                         CCricketHeadLookAtState* look, CProceduralJointSet* springs);
// What the job does, on this thread: nothing until the table is linked, then
// the look-at, spring and body-shape passes.
void runBodyShapeJob(CJointTable& joints, CBodyShapeModifierList& list, CCricketHeadLookAtState& look,
                     CProceduralJointSet& springs);
// The body-shape pass: skinning offsets, height constraints, IK targets
// eased in and out, two-bone chains re-solved with their growth and the
// joints between them carried along. Writes each modifier's IK weight and
// offset.
void applyBodyShapeModifiers(CJointTable& joints, CBodyShapeModifierList& list);
// m with its Y axis turned at target (keeping its sense), the row lengths
// and position kept.
void aimJointMatrix(float out[16], const float m[16], const vec3& target);
