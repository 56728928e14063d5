#pragma once
// The skinning state of one character model component: the skeleton joints
// its vertices are bound to, their bind matrices, and the palette of 3x4
// skinning matrices the vertex shaders read. Each frame kickSkinning pushes
// the component's one "Skinning_job_" (kept between frames) on job queue 1,
// which computes the palette from the joints' world and adjustment matrices
// in place; uploadPalette waits for it and copies the palette into the skin
// textures, two per skinned render instance, alternating by frame parity so
// that the one being drawn is never the one being written.
//
// Palette entry i is three rows of four floats, the first three columns of
// joint i's skinning matrix R written as rows: row j = (R[0][j], R[1][j],
// R[2][j], R[3][j]), so a shader computes component j of a skinned position
// as dot(row j, (x, y, z, 1)). createSkinTextures also hands the palette
// and the submesh's joint remap to the skinned render instance, whose
// "SkinningMatrices" constants gather the remapped entries as it is drawn.
//
// The job reads the joints' matrices through pointers: the skeleton must
// stay alive while joints are bound (kicks check it by serial and skip a
// skeleton that went), and the world pointers are taken again whenever the
// joints' transform cache reports that its storage moved.
#include "engine/core/containers/paGrowArray.h"

#include <cstdint>

class CCharacterSkeleton;
class CJob;
class CJobManager;
class CTexture2;
class PNode;
class PShaderInstance;
class paSkinnedRenderInstance;
class paTextureManager;

// One entry of a component's skin binding: the joint's name (it stays valid
// while the joints are bound) and its bind matrix.
struct paSkinBindingEntry {
    const char* name;
    const float* bindMatrix;
};

class CCharacterSkinning {
public:
    static constexpr int32_t kJointCapacity = 100;
    // A skin texture holds 53 palette entries of three texels each.
    static constexpr int32_t kTextureJoints = 53;
    static constexpr int32_t kTextureWidth = kTextureJoints * 3;
    static constexpr int32_t kFloat32Format = 4;
    static constexpr const char* kJobName = "Skinning_job_";
    static constexpr const char* kSamplerName = "SkinningSampler";

    struct SkinTexture {
        PShaderInstance* instance;
        CTexture2* textures[2]; // A on even frames, B on odd ones
        int32_t count;
        const int32_t* remap;  // palette index of each of the instance's count joints
        int32_t parameter;     // the instance's "SkinningSampler"
    };

    CCharacterSkinning();
    ~CCharacterSkinning();
    CCharacterSkinning(const CCharacterSkinning&) = delete;
    CCharacterSkinning& operator=(const CCharacterSkinning&) = delete;

    // Gives every skin texture back, empties the joints and special joints,
    // and deletes the job (waiting for it when it runs).
    void reset();
    // Appends each entry's joint (its node, adjustment and world matrix)
    // with an identity state matrix and palette entry. False, logged, with
    // the state reset, for more than kJointCapacity joints in all, a name
    // the skeleton lacks or a joint without a live scene node: the job must
    // never be handed a null matrix.
    bool bindJoints(CCharacterSkeleton& skeleton, const paSkinBindingEntry* entries, int32_t count);
    // The bound joint of that name (without regard to case) collapses to its
    // y axis; a name not bound, or one already listed, changes nothing.
    void addSpecialJoint(const char* name);
    void clearSpecialJoints() { m_specialCount = 0; }

    // For one skinned render instance of the component and its submesh's
    // joint remap (indices into the bound joints, kept by the caller while
    // the instance lives): the instance gets the palette and the remap for
    // its matrix constants when joints are bound and the remap has entries,
    // and has all of them cleared otherwise. Then, when its shader samples
    // "SkinningSampler": makes its two skin textures ("skin0x%x",
    // "skin1x%x"), sets the parameter to the second and keeps the record.
    // False, logged, for a remap of more than kTextureJoints entries or one
    // naming a joint not bound (the instance is then cleared, whatever its
    // shader), or a texture the manager could not make.
    bool createSkinTextures(paTextureManager* textures, paSkinnedRenderInstance* renderInstance, const int32_t* remap,
                            int32_t remapCount);
    // Pushes the component's skinning job on queue 1 (made on first use,
    // made again when the special-joint count changed); nothing without
    // bound joints or once the skeleton or its nodes went.
    void kickSkinning(CJobManager* jobs);
    // Waits for the job (running queue-1 jobs meanwhile) and writes the
    // palette into each record's texture of the frame's parity.
    void uploadPalette(int32_t frame);

    int32_t jointCount() const { return m_count; }
    int32_t specialJointCount() const { return m_specialCount; }
    const int32_t* specialJoints() const { return m_special; }
    const float (*palette() const)[12] { return m_palette; }
    int32_t paletteCount() const { return m_count; }
    const float (*stateMatrices() const)[16] { return m_state; }
    const float* worldPointer(int32_t index) const { return m_world[index]; }
    int32_t cacheGeneration() const { return m_cacheGeneration; }
    const CJob* job() const { return m_job; }
    int32_t skinTextureCount() const { return m_textures.getCount(); }
    const SkinTexture& skinTexture(int32_t index) const { return m_textures[index]; }

private:
    void deleteJob();
    // False, logged, for a remap of more than kTextureJoints entries or one
    // naming a joint not bound.
    bool remapFits(const int32_t* remap, int32_t remapCount) const;
    // False when a joint's node went.
    bool takeWorldPointers();

    CJob* m_job = nullptr;
    CJobManager* m_jobManager = nullptr;
    uint32_t m_skeletonSerial = 0;
    int32_t m_count = 0;
    int32_t m_specialCount = 0;
    int32_t m_cacheGeneration = -1;
    bool m_reportedGone = false;
    float* m_adjustments[kJointCapacity] = {};
    const float* m_world[kJointCapacity] = {};
    uint64_t m_joints[kJointCapacity] = {}; // scene nodes by handle
    const char* m_names[kJointCapacity] = {};
    int32_t m_special[kJointCapacity] = {};
    alignas(16) float m_bind[kJointCapacity][16];
    alignas(16) float m_state[kJointCapacity][16];
    alignas(16) float m_palette[kJointCapacity][12];
    paGrowArray<SkinTexture> m_textures;
};

// The job's kernel for one joint set, as the job runs it: n joints, m special
// joint indices; writes n palette entries and n state matrices.
void computeSkinningPalette(int32_t n, int32_t m, float* const* adjustments, const float* const* world,
                            const float (*bind)[16], const int32_t* special, float (*palette)[12],
                            float (*state)[16]);
