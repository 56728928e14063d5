#pragma once
// The pool of render targets that the frame's stages share. The application
// describes buckets of {width, height, mip flag, format code, count}, the
// pool creates every target once through the texture manager, and stages
// then borrow a target for one pass and give it back: acquire pops the
// target released last, release pushes it again. No texture is made or
// destroyed while rendering.
//
// Buckets share a key, width << 16 | (format & 0xFFFF); those of one key
// differ in height or mip flag and are chained newest first. The pool holds
// at most kMaxBuckets buckets and kMaxTargets targets; both are the
// application's own table's business, so more stops the program.
//
// The pool records which textures are lent: a release of one that is not
// lent would put a target on a free list twice, and two passes would later
// draw into it. A rebuild starts a new generation; a target lent before it
// comes back to a pool whose buckets it is no part of, so its release only
// gives back its texture reference.
#include "engine/core/containers/paGrowArray.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CTexture2;
class paTextureManager;

struct paRenderTargetEntry {
    int32_t width;
    int32_t height;
    int32_t mipMapped; // 1: the targets have a full mip chain
    int32_t format;    // texture format code
    int32_t count;
};

class CRendertargetPool {
public:
    static constexpr int32_t kMaxBuckets = 40;  // the pool "RTData"
    static constexpr int32_t kMaxTargets = 256; // the pool "PooledTargets"

    // An engine-wide extra target size; -1, -1 unless a stage sets it.
    static int32_t s_extraWidth;
    static int32_t s_extraHeight;

    // Why a borrow or a return was refused (the native forms stop instead).
    enum class Refusal : uint8_t { None, NoSuchTarget, AllLent, NotLent, LentToNative };
    static const char* refusalText(Refusal refusal);

    struct Node;
    struct Bucket {
        int32_t width;
        int32_t height;
        uint8_t mipMapped;
        int32_t count;
        int32_t inUse;
        int32_t peakInUse;
        int32_t format;
        Node* freeList;
        Bucket* next; // the next bucket of the same key
    };
    struct Node {
        CTexture2* texture;
        Node* next;
    };

    // `descriptions` is kept for the owner and read by nothing here.
    CRendertargetPool(paTextureManager* textures, const void* descriptions, int32_t width, int32_t height);
    ~CRendertargetPool();
    CRendertargetPool(const CRendertargetPool&) = delete;
    CRendertargetPool& operator=(const CRendertargetPool&) = delete;

    // Grows the bucket of that description by `count`, or puts a new one at
    // the head of its key's chain. Creates nothing yet.
    void addTargets(const paRenderTargetEntry& entry);
    // Creates every bucket's targets (once, after the addTargets calls).
    void createTargets();

    // A target of the description, now lent out; stops when the pool has
    // no such bucket or all its targets are lent.
    CTexture2* acquire(int32_t width, int32_t height, int32_t format, bool mipMapped);
    // The same, answering null and why instead of stopping.
    CTexture2* tryAcquire(int32_t width, int32_t height, int32_t format, bool mipMapped, Refusal* why);
    // acquire of a size derived from the texture's: mode 1 half, 2 a
    // quarter and 3 an eighth (those two at least 1), 4 double, else the
    // same; in `format` when given, else in the texture's.
    CTexture2* acquireScaled(const CTexture2& texture, int32_t mode, const int32_t* format, bool mipMapped);
    static void scaledSize(int32_t width, int32_t height, int32_t mode, int32_t* outWidth, int32_t* outHeight);

    // Takes a lent target back; stops for a texture that is not lent.
    void release(CTexture2* texture);
    Refusal tryRelease(CTexture2* texture);
    // Scripts' loans: a script gives back only what scripts borrowed, never
    // a target lent to native code (a screen's, a stage's), which a later
    // clear would otherwise free under its holder.
    CTexture2* tryAcquireForScripts(int32_t width, int32_t height, int32_t format, bool mipMapped, Refusal* why);
    Refusal tryReleaseFromScripts(CTexture2* texture);

    int32_t getWidth() const { return m_width; }
    int32_t getHeight() const { return m_height; }

    // Gives back every target on a free list and forgets the buckets;
    // targets lent out stay with their borrowers.
    void clear();
    // clear, then an empty pool of the new screen size (a new generation).
    void rebuild(int32_t width, int32_t height);

    const void* getDescriptions() const { return m_descriptions; }
    int32_t getBucketCount() const { return m_bucketCount; }
    // Bucket i in the order the descriptions were added, or null.
    const Bucket* bucketAt(int32_t index) const
    {
        return index >= 0 && index < m_bucketCount ? &m_buckets[index] : nullptr;
    }
    int32_t getFreeTargetCount() const { return kMaxTargets - m_freeNodeCount; }
    int32_t getLentCount() const { return m_lent.getCount(); }
    // The bucket of the description, or null.
    const Bucket* findBucket(int32_t width, int32_t height, int32_t format, bool mipMapped) const;
    static uint32_t keyOf(int32_t width, int32_t format) { return uint32_t(width) << 16 | (uint32_t(format) & 0xFFFFu); }

private:
    struct KeyHead {
        uint32_t key;
        Bucket* first;
    };
    struct Lent {
        CTexture2* texture;
        Bucket* bucket;
        uint32_t generation;
        bool toScripts;
    };

    Refusal giveBack(CTexture2* texture, bool fromScripts);

    Bucket* find(uint32_t key, int32_t height, bool mipMapped) const;
    KeyHead* head(uint32_t key);
    Node* takeNode();
    void giveNode(Node* node);

    paTextureManager* m_textures;
    const void* m_descriptions;
    int32_t m_width;
    int32_t m_height;
    uint32_t m_generation = 1;
    Bucket m_buckets[kMaxBuckets];
    int32_t m_bucketCount = 0;
    KeyHead m_keys[kMaxBuckets];
    int32_t m_keyCount = 0;
    Node m_nodes[kMaxTargets];
    Node* m_freeNodes = nullptr;
    int32_t m_freeNodeCount = 0;
    paGrowArray<Lent> m_lent{-1};
};

PA_LUA_CLASS(CRendertargetPool, g_CRendertargetPoolClassInfo);
extern int32_t g_CRendertargetPoolRegistration;
// "CRendertargetPool": acquire (name, width, height, format text, mip flag;
// a text beginning with "d" asks for the depth format), release. Refusals
// are Lua errors.
void luaRegisterCRendertargetPool(paLuaTableScope& scope);
extern int32_t g_VerticalSyncRegistration;
// The table "VerticalSync": set (render interface, mode text) does nothing.
void luaRegisterVerticalSync(paLuaTableScope& scope);
