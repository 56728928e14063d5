/*
 * Adjusts one character's animated world matrices to its body shape, either through a job or by a
 * direct call. createBodyShapeJob puts four buffers in a job record, bodyShapeJob unpacks them in
 * that same order, and runBodyShapeJob runs three passes between beginUpdate and endUpdate. The
 * passes share the joint table's matrices, so each works on what the one before it wrote. The
 * modifier list also carries IK weights and offsets from one frame to the next, which is how
 * targets ease in and out.
 */
#include "game/characters/bodyshape/CBodyShapeJob.h"

#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/geometry/paGeometryHelpers.h"
#include "engine/core/math/paMatrix.h"
#include "game/characters/CCricketHeadLookAtState.h"
#include "game/characters/CJointTable.h"
#include "game/characters/CProceduralJointSet.h"
#include "game/characters/bodyshape/CBodyShapeModifierList.h"
#include "game/characters/bodyshape/CHeadLookAtPass.h"

#include <cstring>

const char* const kBodyShapeJobName = "paCricketBodyShapeModifier_job_";

namespace {

// Each frame an active target takes this share of what is left of the way,
// and an inactive one gives up this share of its weight.
constexpr float kIkTargetRate = 0.17f;
// A bone shorter than this gives no dependable direction to solve with.
constexpr float kMinBoneLength = 0.001f;
// Bones closer to a line than this (|cos|) have no bend plane to solve in.
constexpr float kInLineCosine = 0.9999f;

// Translation sits in elements 12 to 14, the fourth row, so a product reads local matrix first,
// then parent.
vec3 bodyPos(const float* m) { return vec3{m[12], m[13], m[14]}; }

void setBodyPos(float* m, const vec3& p)
{
    m[12] = p.x;
    m[13] = p.y;
    m[14] = p.z;
}

void bodyShapeJob(CJob* job, CJobBuffer* inputs, int32_t inputCount, CJobBuffer* outputs, int32_t outputCount)
{
    (void)job;
    (void)inputCount;
    (void)outputCount;
    // Output i belongs to input i + 1, because input 0, the joint table, has no output. Jobs from
    // createBodyShapeJob use the same memory for both and skip the copy; with separate buffers it
    // is needed, since the passes work on the outputs.
    for (int32_t i = 0; i < 3; ++i)
        if (outputs[i].data != inputs[i + 1].data)
            std::memcpy(outputs[i].data, inputs[i + 1].data, size_t(inputs[i + 1].size));
    runBodyShapeJob(*static_cast<CJointTable*>(inputs[0].data), *static_cast<CBodyShapeModifierList*>(outputs[0].data),
                    *static_cast<CCricketHeadLookAtState*>(outputs[1].data),
                    *static_cast<CProceduralJointSet*>(outputs[2].data));
}

paJobType g_bodyShapeJobType(&bodyShapeJob, kBodyShapeJobName);

} // namespace

CJob* createBodyShapeJob(CJobManager* jobs, CJointTable* joints, CBodyShapeModifierList* list,
                         CCricketHeadLookAtState* look, CProceduralJointSet* springs)
{
    CJob* job = jobs->tryCreateJob();
    if (!job)
        return nullptr;
    job->setType(&g_bodyShapeJobType);
    // The order of these calls is the order bodyShapeJob reads the buffers in; change both
    // together.
    job->addInput(joints, joints->blockSize());
    job->addInput(list, int32_t(sizeof *list));
    job->addInput(look, int32_t(CCricketHeadLookAtState::jobInputBytes()));
    job->addInput(springs, int32_t(sizeof *springs));
    job->addOutput(list, int32_t(sizeof *list));
    job->addOutput(look, int32_t(CCricketHeadLookAtState::jobInputBytes()));
    job->addOutput(springs, int32_t(sizeof *springs));
    return job;
}

void runBodyShapeJob(CJointTable& joints, CBodyShapeModifierList& list, CCricketHeadLookAtState& look,
                     CProceduralJointSet& springs)
{
    // Entry 0 stands for the whole table here: without a matrix for it, no pass runs.
    if (!joints.isLinked() || !joints.jointMatrix(0))
        return;
    joints.beginUpdate();
    updateHeadLookAt(joints, look);
    updateLocatorSprings(joints, springs);
    applyBodyShapeModifiers(joints, list);
    joints.endUpdate();
}

// All four rows are read before anything is written, so out may be m itself, as in the calls
// below.
void aimJointMatrix(float out[16], const float m[16], const vec3& target)
{
    const vec3 r0 = matrixRow(m, 0), r1 = matrixRow(m, 1), r2 = matrixRow(m, 2), r3 = bodyPos(m);
    vec3 d = normalize3(target - r3);
    // Keeps the axis from flipping over. A Y axis of (0, 1, 0) with the target straight below
    // gives d = (0, -1, 0); the dot product is -1, so d is turned back to (0, 1, 0).
    if (dot3(r1, d) < 0.0f)
        d = -d;
    const float l0 = length3(r0), l1 = length3(r1), l2 = length3(r2);
    const vec3 x0 = r0 / l0;
    // The two cross products remove from the old X axis its part along d, which keeps the roll
    // about the bone close to what it was.
    const vec3 z = cross3(x0, d);
    const vec3 x = cross3(d, z);
    const vec3 rows[3] = {x * l0, d * l1, z * l2};
    for (int r = 0; r < 3; ++r) {
        out[r * 4] = rows[r].x;
        out[r * 4 + 1] = rows[r].y;
        out[r * 4 + 2] = rows[r].z;
        out[r * 4 + 3] = 0.0f;
    }
    setBodyPos(out, r3);
    out[15] = 1.0f;
}

// Each modifier runs in a fixed order: measure the chain, apply the skinning offset, lift joints
// to their floors, move the end joint by the IK offset, then solve the middle joint between root
// and end. Later modifiers see the matrices earlier ones changed.
void applyBodyShapeModifiers(CJointTable& joints, CBodyShapeModifierList& list)
{
    const float s = list.skeletonScale;
    auto W = [&](int32_t entry) { return joints.jointMatrix(entry); };
    for (int32_t i = 0; i < list.count; ++i) {
        CBodyShapeJointModifier& m = list.modifiers[i];
        const int32_t root = m.jointIndex;
        const int32_t middle = m.ikMiddleJoint;
        const int32_t end = m.ikEndJoint;
        const bool chain = middle >= 0 && end >= 0;
        float* rootMatrix = W(root);
        float l1 = 0.0f, l2 = 0.0f;
        float relative[6][16];
        if (chain) {
            // Lengths and in-between transforms are taken before this modifier moves anything, as
            // the offset below already changes the root. Slots 0 to 2 are relative to the root and
            // 3 to 5 to the middle joint.
            l1 = length3(bodyPos(W(middle)) - bodyPos(rootMatrix));
            l2 = length3(bodyPos(W(end)) - bodyPos(W(middle)));
            float inverse[16];
            invertAffineMatrix(inverse, rootMatrix);
            for (int32_t k = 0; k < m.inBetweenCount[0]; ++k)
                multiplyMatrix(relative[k], W(m.inBetweenJoints[k]), inverse);
            invertAffineMatrix3x4(inverse, W(middle));
            inverse[15] = 1.0f;
            for (int32_t k = 0; k < m.inBetweenCount[1]; ++k)
                multiplyMatrix(relative[3 + k], W(m.inBetweenJoints[3 + k]), inverse);
        }

        // The skinning offset acts in the joint's own frame, on it alone.
        float k[16];
        // Scaling happens in a copy; done in the list, it would build up every frame.
        std::memcpy(k, m.skinningOffset, sizeof k);
        k[12] *= s;
        k[13] *= s;
        k[14] *= s;
        multiplyMatrix(rootMatrix, k, rootMatrix);
        if (!chain || l1 < kMinBoneLength || l2 < kMinBoneLength)
            continue;

        // One lift, the largest shortfall, serves all the constrained joints and so keeps their
        // height differences. With floors of 0.10 and heights of 0.04 and 0.08, both rise by 0.06,
        // to 0.10 and 0.14.
        float deficit = 0.0f;
        for (int32_t c = 0; c < m.constraintCount; ++c) {
            const float floor = s * m.constraintLimits[c];
            const float y = W(m.constraintJoints[c])[13];
            if (y < floor && floor - y > deficit)
                deficit = floor - y;
        }
        if (deficit > 0.0f)
            for (int32_t c = 0; c < m.constraintCount; ++c)
                W(m.constraintJoints[c])[13] += deficit;

        // From 0 an active weight goes to 0.17, then 0.3111; from 1 an inactive one falls to 0.83,
        // then 0.6889.
        float w = m.ikTargetWeight;
        if (m.ikTargetActive) {
            w = w + (1.0f - w) * kIkTargetRate;
            const vec3 target =
                m.ikTargetHasJoint ? transformPoint(W(m.ikTargetJoint), m.ikTargetPosition) : m.ikTargetPosition;
            const vec3 centre =
                (bodyPos(W(m.ikReferenceJoints[0])) + bodyPos(W(m.ikReferenceJoints[1]))) * 0.5f;
            // Measured from the midpoint of the two reference joints, not from the end joint that
            // gets moved. It stays stored when the target turns inactive, so the fade-out has an
            // offset to shrink.
            m.ikTargetOffset = target - centre;
        } else {
            w = w - w * kIkTargetRate;
        }
        m.ikTargetWeight = w;
        if (w > 0.0f) {
            float moved[16];
            std::memcpy(moved, W(end), sizeof moved);
            setBodyPos(moved, bodyPos(moved) + m.ikTargetOffset * w);
            joints.setJointMatrix(end, moved);
        }

        float* middleMatrix = W(middle);
        const vec3 rootPos = bodyPos(rootMatrix);
        const vec3 endPos = bodyPos(W(end));
        const vec3 u = bodyPos(middleMatrix) - rootPos;
        const vec3 v = bodyPos(middleMatrix) - endPos;
        const float lu = length3(u), lv = length3(v);
        if (lu == 0.0f || lv == 0.0f)
            continue;
        const vec3 un = u / lu, vn = v / lv;
        const float cosine = dot3(un, vn);
        // Both vectors point at the middle joint, so a straight limb gives a cosine near -1 and a
        // folded one near 1. In either case the cross product is too small to give a plane, and
        // the chain is left unsolved.
        if (cosine > kInLineCosine || cosine < -kInLineCosine)
            continue;
        // Taking the normal from the present bend keeps the joint bending in the same plane.
        const vec3 normal = normalize3(cross3(un, vn));
        vec3 q;
        // Growth lengthens the measured bones: 0.40 with growth 0.05 at scale 1 is solved as 0.45.
        // Root and end stay where they are, so only the bend changes.
        solveTwoBoneJoint(&q, rootPos, endPos, normal, l1 + s * m.boneGrowth[0], l2 + s * m.boneGrowth[1]);
        aimJointMatrix(rootMatrix, rootMatrix, q);
        // The middle joint must be placed before it is aimed, because aimJointMatrix measures the
        // direction from the matrix's own position.
        setBodyPos(middleMatrix, q);
        aimJointMatrix(middleMatrix, middleMatrix, endPos);
        for (int32_t a = 0; a < m.inBetweenCount[0]; ++a)
            multiplyMatrix(W(m.inBetweenJoints[a]), relative[a], rootMatrix);
        // The Y row's length multiplies the growth: a row of (0, 2, 0) with growth 0.05 shifts by
        // (0, 0.1, 0). Each joint between middle and end gets this whole shift, wherever it sits
        // on the bone.
        const vec3 along = matrixRow(middleMatrix, 1) * m.boneGrowth[1];
        for (int32_t b = 0; b < m.inBetweenCount[1]; ++b) {
            float* between = W(m.inBetweenJoints[3 + b]);
            multiplyMatrix(between, relative[3 + b], middleMatrix);
            setBodyPos(between, bodyPos(between) + along);
        }
    }
}
