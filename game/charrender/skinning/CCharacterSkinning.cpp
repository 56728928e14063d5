/*
 * Computes the skinning matrices of a character's bound joints on a job and hands them to the
 * submeshes' shaders through textures. bindJoints() fills parallel arrays in which one index means
 * one joint, and createSkinTextures() ties a submesh to entries of them, so joints are bound
 * first. Each frame kickSkinning() starts the job and uploadPalette() waits for it and copies the
 * result out. The job works directly on the object's arrays, so they may change only while it is
 * not running.
 */
#include "game/charrender/skinning/CCharacterSkinning.h"

#include "engine/core/base/paLog.h"
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/paMatrix.h"
#include "engine/core/text/paTextUtil.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/sceneasset/paSkinnedRenderInstance.h"
#include "game/characters/CCharacterSkeleton.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kSkinningQueue = 1;
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const float kIdentity3x4[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
// Every skin texture's name takes the next value.
std::atomic<uint32_t> g_skinTextureCounter{1};

// The first three rows of transpose(inverse(B') * w), B' the bind matrix
// with its translation in the world's units (the bind pose is stored in
// centimetres).
void paletteEntry(const float bind[16], const float w[16], float out[12])
{
    float b[16];
    memcpy(b, bind, sizeof b);
    // Elements 12 to 14 are the translation; a bind offset of 100 centimetres becomes 1 here.
    for (int32_t k = 12; k < 15; ++k)
        b[k] *= 0.01f;
    float inverse[16];
    invertMatrix44(inverse, b);
    float r[16];
    multiplyMatrix(r, inverse, w);
    // Swaps rows and columns, so the translation r[12], r[13], r[14] lands in the fourth element
    // of the three output rows.
    for (int32_t j = 0; j < 3; ++j)
        for (int32_t k = 0; k < 4; ++k)
            out[j * 4 + k] = r[k * 4 + j];
}

// The buffer indices follow the order in which kickSkinning() adds them, so both places must
// change together. Input 3, the state, is not read here, yet it keeps the special joints at index
// 4; that input exists only when m is above 0.
void skinningJob(CJob* job, CJobBuffer* inputs, int32_t inputCount, CJobBuffer* outputs, int32_t outputCount)
{
    (void)inputCount;
    (void)outputCount;
    const int32_t n = int32_t(job->getParam(0));
    const int32_t m = int32_t(job->getParam(1));
    computeSkinningPalette(n, m, static_cast<float* const*>(inputs[0].data),
                           static_cast<const float* const*>(inputs[1].data),
                           static_cast<const float(*)[16]>(inputs[2].data),
                           m > 0 ? static_cast<const int32_t*>(inputs[4].data) : nullptr,
                           static_cast<float(*)[12]>(outputs[0].data), static_cast<float(*)[16]>(outputs[1].data));
}

paJobType g_skinningJobType(&skinningJob, CCharacterSkinning::kJobName);

} // namespace

// Needs each special index to be below n. The matrices keep their axes in rows, with the
// translation in the last one.
void computeSkinningPalette(int32_t n, int32_t m, float* const* adjustments, const float* const* world,
                            const float (*bind)[16], const int32_t* special, float (*palette)[12],
                            float (*state)[16])
{
    for (int32_t i = 0; i < n; ++i) {
        const float* w = world[i];
        const float* a = adjustments[i];
        // The adjustment turns the joint's axes; its fourth column and the
        // translation stay the world's.
        float adjusted[16];
        memcpy(adjusted, w, sizeof adjusted);
        for (int32_t row = 0; row < 3; ++row)
            for (int32_t c = 0; c < 3; ++c)
                adjusted[row * 4 + c] = w[row * 4] * a[c] + w[row * 4 + 1] * a[4 + c] + w[row * 4 + 2] * a[8 + c];
        memcpy(state[i], adjusted, sizeof adjusted);
        paletteEntry(bind[i], adjusted, palette[i]);
    }
    // Runs after the first loop because it overwrites that loop's state and palette entries. It
    // starts again from the world matrix, so a special joint's adjustment has no effect.
    for (int32_t k = 0; k < m; ++k) {
        const int32_t d = special[k];
        // Without x and z axes every vertex bound to the joint falls onto its
        // y axis, which hides that part of the mesh.
        float collapsed[16];
        memcpy(collapsed, world[d], sizeof collapsed);
        std::fill_n(collapsed, 4, 0.0f);
        std::fill_n(collapsed + 8, 4, 0.0f);
        memcpy(state[d], collapsed, sizeof collapsed);
        paletteEntry(bind[d], collapsed, palette[d]);
    }
}

CCharacterSkinning::CCharacterSkinning() = default;

CCharacterSkinning::~CCharacterSkinning() { reset(); }

// Clearing both pointers makes the next kickSkinning() build a new job with the current counts.
void CCharacterSkinning::deleteJob()
{
    if (m_job && m_jobManager)
        m_jobManager->deleteJob(m_job);
    m_job = nullptr;
    m_jobManager = nullptr;
}

// The job goes first, because its buffers point into this object's arrays. Both textures of every
// record are unloaded before the list that holds them is cleared.
void CCharacterSkinning::reset()
{
    deleteJob();
    for (int32_t i = 0; i < m_textures.getCount(); ++i)
        for (CTexture2* texture : m_textures[i].textures)
            if (texture)
                texture->unload();
    m_textures.clear();
    m_count = 0;
    m_specialCount = 0;
    m_skeletonSerial = 0;
    m_cacheGeneration = -1;
    m_reportedGone = false;
}

// Appends to the joints already bound: with 60 bound, 10 more take the indices 60 to 69, which is
// what remaps refer to. Any failure resets everything, earlier joints and skin textures included.
bool CCharacterSkinning::bindJoints(CCharacterSkeleton& skeleton, const paSkinBindingEntry* entries, int32_t count)
{
    if (count < 0 || m_count + count > kJointCapacity) {
        paLogLine("CCharacterSkinning: %d joints to bind beside %d (at most %d)", count, m_count, kJointCapacity);
        reset();
        return false;
    }
    for (int32_t e = 0; e < count; ++e) {
        const int32_t joint = skeleton.getJoint(entries[e].name);
        PNode* node = skeleton.jointNode(joint);
        // One test covers both a name the skeleton does not know and a joint without a node.
        if (!node) {
            paLogLine("CCharacterSkinning: the skeleton has no joint \"%s\" to bind", entries[e].name);
            reset();
            return false;
        }
        const int32_t i = m_count++;
        // A pointer into the skeleton is kept, so later changes of the adjustment reach the job.
        // The bind matrix below is copied instead.
        m_adjustments[i] = skeleton.adjustmentMatrix(joint);
        m_names[i] = entries[e].name;
        m_joints[i] = node->getHandle();
        m_world[i] = node->getTransformCache()->worldMatrix(node->getTransformSlot());
        memcpy(m_bind[i], entries[e].bindMatrix, sizeof m_bind[i]);
        // Identities stand in until the first job has run, so that a draw before it shows the bind
        // pose.
        memcpy(m_state[i], kIdentity, sizeof kIdentity);
        memcpy(m_palette[i], kIdentity3x4, sizeof kIdentity3x4);
    }
    m_skeletonSerial = skeleton.serial();
    // The job's buffers are sized by the joint count.
    deleteJob();
    return true;
}

// Must follow bindJoints(), as a name not bound yet is ignored. A joint enters the list once at
// most, which keeps m_specialCount from exceeding m_count. The changed count makes kickSkinning()
// rebuild its job.
void CCharacterSkinning::addSpecialJoint(const char* name)
{
    for (int32_t i = 0; i < m_count; ++i) {
        if (!stringsEqualNoCase(m_names[i], name))
            continue;
        for (int32_t k = 0; k < m_specialCount; ++k)
            if (m_special[k] == i)
                return;
        m_special[m_specialCount++] = i;
        return;
    }
}

// Checking the indices once here lets uploadPalette() use them every frame without a test. An
// empty remap fits.
bool CCharacterSkinning::remapFits(const int32_t* remap, int32_t remapCount) const
{
    if (remapCount < 0 || remapCount > kTextureJoints) {
        paLogLine("CCharacterSkinning: a submesh with %d joints (a draw takes at most %d)", remapCount,
                  kTextureJoints);
        return false;
    }
    for (int32_t i = 0; i < remapCount; ++i)
        if (remap[i] < 0 || remap[i] >= m_count) {
            paLogLine("CCharacterSkinning: the submesh names joint %d of %d bound", int(remap[i]), m_count);
            return false;
        }
    return true;
}

// True also when there is nothing to do: no render instance, or a shader without the sampler,
// which then relies on the palette set through setPalette(). The remap array is kept by pointer
// for uploadPalette(), so it must live until reset().
bool CCharacterSkinning::createSkinTextures(paTextureManager* textures, paSkinnedRenderInstance* renderInstance,
                                            const int32_t* remap, int32_t remapCount)
{
    if (!renderInstance)
        return true;
    // A refused remap leaves the constants at their identities (the bind
    // pose) rather than at joints the submesh does not mean.
    const bool fits = remapFits(remap, remapCount);
    if (fits && m_count > 0 && remapCount > 0)
        renderInstance->setPalette(&m_palette[0][0], m_count, remap, remapCount);
    else
        renderInstance->setPalette(nullptr, 0, nullptr, 0);
    if (!fits)
        return false;
    PShaderInstance* instance = renderInstance->getShaderInstance();
    const PShaderParameterDefinition* definition = nullptr;
    const int32_t parameter = instance ? instance->findParameter(kSamplerName, 0, &definition) : -1;
    if (parameter < 0)
        return true;
    SkinTexture record{instance, {nullptr, nullptr}, remapCount, remap, parameter};
    // Two textures per submesh let uploadPalette() write one while the other still holds the
    // previous frame's palette.
    for (int32_t k = 0; k < 2; ++k) {
        char name[32];
        // The counter advances for each texture, so the first pair is named skin0x1 and skin1x2.
        snprintf(name, sizeof name, "skin%dx%x", k, g_skinTextureCounter.fetch_add(1, std::memory_order_relaxed));
        CTextureParams params(name);
        params.width = kTextureWidth;
        params.height = 1;
        params.depth = 1;
        params.isMovieFrame = true;
        params.isMipMapped = false;
        params.format = kFloat32Format;
        params.type = 1;
        record.textures[k] = textures->create(params);
    }
    // A record is stored only with both textures, because uploadPalette() uses them without a null
    // test. Otherwise the one that was made is unloaded again.
    SkinTexture* slot = record.textures[0] && record.textures[1] ? m_textures.pushBack() : nullptr;
    if (!slot) {
        paLogLine("CCharacterSkinning: no skin textures for \"%s\"", instance->getId());
        for (CTexture2* texture : record.textures)
            if (texture)
                texture->unload();
        return false;
    }
    *slot = record;
    instance->setParameter(parameter, record.textures[1], nullptr, 0);
    return true;
}

// Goes through the handles, so a node that has gone shows up as null instead of a stale pointer.
// On false, the joints before it already have their new pointers.
bool CCharacterSkinning::takeWorldPointers()
{
    for (int32_t i = 0; i < m_count; ++i) {
        const PNode* node = PNode::fromHandle(m_joints[i]);
        if (!node)
            return false;
        m_world[i] = node->getTransformCache()->worldMatrix(node->getTransformSlot());
    }
    return true;
}

void CCharacterSkinning::kickSkinning(CJobManager* jobs)
{
    // The counts and buffer sizes are fixed when a job is built, so a job made for other counts
    // cannot be reused.
    if (m_job && (int32_t(m_job->getParam(1)) != m_specialCount || int32_t(m_job->getParam(0)) != m_count))
        deleteJob();
    if (m_count == 0)
        return;
    // Looked up by serial since the skeleton may have gone since binding, and m_adjustments points
    // into it. Returning before the push leaves the last palette in use, and m_reportedGone limits
    // the log to one line.
    const CCharacterSkeleton* skeleton = CCharacterSkeleton::findBySerial(m_skeletonSerial);
    const PNode* first = PNode::fromHandle(m_joints[0]);
    if (!skeleton || skeleton->isDisposed() || !first) {
        if (!m_reportedGone)
            paLogLine("CCharacterSkinning: the bound skeleton went; the palette stays as it was");
        m_reportedGone = true;
        return;
    }
    const bool isNew = !m_job;
    if (isNew) {
        CJob* job = jobs->tryCreateJob();
        if (!job) {
            paLogLine("CCharacterSkinning: no free job record; the palette stays as it was this frame");
            return;
        }
        const paJobWord params[2] = {m_count, m_specialCount};
        job->setTypeWithParams(&g_skinningJobType, params, 2);
        job->addInput(m_adjustments, int32_t(m_count * sizeof m_adjustments[0]));
        job->addInput(m_world, int32_t(m_count * sizeof m_world[0]));
        job->addInput(m_bind, int32_t(m_count * sizeof m_bind[0]));
        job->addInput(m_state, int32_t(m_count * sizeof m_state[0]));
        if (m_specialCount > 0)
            job->addInput(m_special, int32_t(m_specialCount * sizeof m_special[0]));
        job->addOutput(m_palette, int32_t(m_count * sizeof m_palette[0]));
        job->addOutput(m_state, int32_t(m_count * sizeof m_state[0]));
        m_job = job;
        m_jobManager = jobs;
    }
    // The job must not run while the pointers change: wait for last frame's.
    m_jobManager->waitHelping(m_job, kSkinningQueue);
    // Reordering the transform cache can move the matrices. If the counter was 7 when the pointers
    // were taken and is 8 now, they are all taken again. The first joint's cache stands for every
    // joint's here.
    const int32_t generation = first->getTransformCache()->reorderCounter();
    if (isNew || generation != m_cacheGeneration) {
        if (!takeWorldPointers()) {
            if (!m_reportedGone)
                paLogLine("CCharacterSkinning: a bound joint's node went; the palette stays as it was");
            m_reportedGone = true;
            return;
        }
        m_cacheGeneration = generation;
    }
    m_jobManager->getDefaultJobQueue(kSkinningQueue)->pushJob(m_job, 0);
}

// Waits for the job first, so that no half-written palette is copied. The frame number should step
// by one per call, since its lowest bit picks the texture.
void CCharacterSkinning::uploadPalette(int32_t frame)
{
    if (m_job)
        m_jobManager->waitHelping(m_job, kSkinningQueue);
    for (int32_t r = 0; r < m_textures.getCount(); ++r) {
        SkinTexture& record = m_textures[r];
        CTexture2* texture = record.textures[frame & 1];
        auto* texels = static_cast<float*>(texture->lockLevel0());
        if (!texels)
            continue;
        // Packs the joints in the submesh's own order: a remap of {5, 2} puts joint 5 into floats
        // 0 to 11 and joint 2 into floats 12 to 23.
        for (int32_t i = 0; i < record.count; ++i)
            memcpy(texels + i * 12, m_palette[record.remap[i]], sizeof m_palette[0]);
        texture->unlockLevel0();
        // The sampler is switched after the unlock, so the shader is given a texture whose
        // contents are complete.
        record.instance->setParameter(record.parameter, texture, nullptr, 0);
    }
}
