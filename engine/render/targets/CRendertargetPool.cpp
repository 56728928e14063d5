/*
 * Lends out render targets made in advance, so that borrowing one creates no texture. Buckets
 * gather targets of one size, format and mip flag: addTargets raises the counts, createTargets
 * makes the textures, and acquiring and releasing then move them between a bucket's free list and
 * the loan list. List nodes come from one fixed store and carry idle targets only. Clearing the
 * pool starts a new generation, which lets older loans still be given back. A refusal stops the
 * program for native callers of acquire and release, while scripts get a Lua error.
 */
#include "engine/render/targets/CRendertargetPool.h"

#include "engine/core/base/paFatal.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"

#include <cstdio>

int32_t CRendertargetPool::s_extraWidth = -1;
int32_t CRendertargetPool::s_extraHeight = -1;

const char* CRendertargetPool::refusalText(Refusal refusal)
{
    switch (refusal) {
    case Refusal::None: return "none";
    case Refusal::NoSuchTarget: return "the pool has no target of that size, format and mip flag";
    case Refusal::AllLent: return "every target of that size, format and mip flag is lent out";
    case Refusal::NotLent: return "the texture is not a target the pool lent out";
    case Refusal::LentToNative: return "the target was lent to the engine, not to a script";
    }
    return "?";
}

CRendertargetPool::CRendertargetPool(paTextureManager* textures, const void* descriptions, int32_t width,
                                     int32_t height)
    : m_textures(textures), m_descriptions(descriptions), m_width(width), m_height(height)
{
    // Pushed from the last to the first, so takeNode hands out m_nodes[0] first.
    for (int32_t i = kMaxTargets - 1; i >= 0; --i)
        giveNode(&m_nodes[i]);
}

CRendertargetPool::~CRendertargetPool()
{
    clear();
}

// The node's next still points into the spare list, so the caller must set it when linking the
// node elsewhere.
CRendertargetPool::Node* CRendertargetPool::takeNode()
{
    Node* node = m_freeNodes;
    if (!node)
        paFatal("CRendertargetPool: more than %d targets", kMaxTargets);
    m_freeNodes = node->next;
    --m_freeNodeCount;
    return node;
}

void CRendertargetPool::giveNode(Node* node)
{
    node->texture = nullptr;
    node->next = m_freeNodes;
    m_freeNodes = node;
    ++m_freeNodeCount;
}

CRendertargetPool::KeyHead* CRendertargetPool::head(uint32_t key)
{
    for (int32_t i = 0; i < m_keyCount; ++i)
        if (m_keys[i].key == key)
            return &m_keys[i];
    return nullptr;
}

CRendertargetPool::Bucket* CRendertargetPool::find(uint32_t key, int32_t height, bool mipMapped) const
{
    for (int32_t i = 0; i < m_keyCount; ++i) {
        if (m_keys[i].key != key)
            continue;
        for (Bucket* b = m_keys[i].first; b; b = b->next)
            if (b->height == height && (b->mipMapped != 0) == mipMapped)
                return b;
        // Each key has one head, so no later entry can match once this chain is exhausted.
        return nullptr;
    }
    return nullptr;
}

const CRendertargetPool::Bucket* CRendertargetPool::findBucket(int32_t width, int32_t height, int32_t format,
                                                              bool mipMapped) const
{
    const Bucket* b = find(keyOf(width, format), height, mipMapped);
    // Formats that differ above the key's 16 bits share a key but not a bucket.
    return b && b->width == width && b->format == format ? b : nullptr;
}

// Only the count is recorded here. Entries of 2 and then 3 targets for the same bucket end as one
// count of 5.
void CRendertargetPool::addTargets(const paRenderTargetEntry& entry)
{
    const uint32_t key = keyOf(entry.width, entry.format);
    if (Bucket* b = find(key, entry.height, entry.mipMapped != 0)) {
        b->count += entry.count;
        return;
    }
    if (m_bucketCount == kMaxBuckets)
        paFatal("CRendertargetPool: more than %d buckets of targets", kMaxBuckets);
    Bucket* b = &m_buckets[m_bucketCount++];
    *b = Bucket{entry.width, entry.height, uint8_t(entry.mipMapped != 0), entry.count, 0, 0, entry.format, nullptr,
                nullptr};
    KeyHead* h = head(key);
    if (!h) {
        h = &m_keys[m_keyCount++];
        *h = KeyHead{key, nullptr};
    }
    b->next = h->first;
    h->first = b;
}

// Makes a full set for each bucket whatever its free list already holds, so it belongs once after
// the addTargets calls of a generation. The total is checked first, so too large a request stops
// before a texture is made.
void CRendertargetPool::createTargets()
{
    int32_t total = 0;
    for (int32_t i = 0; i < m_bucketCount; ++i)
        total += m_buckets[i].count > 0 ? m_buckets[i].count : 0;
    if (total > m_freeNodeCount)
        paFatal("CRendertargetPool: %d targets asked for, more than %d", total + kMaxTargets - m_freeNodeCount,
                kMaxTargets);
    for (int32_t n = 0; n < m_bucketCount; ++n) {
        Bucket& b = m_buckets[n];
        for (int32_t i = 0; i < b.count; ++i) {
            char name[128];
            // The parts run together: the first 640 x 360 target without mips begins
            // "Target-640360false", followed by the format name and 0.
            snprintf(name, sizeof name, "Target-%d%d%s%s%d", b.width, b.height, b.mipMapped ? "true" : "false",
                     textureFormatName(b.format), i);
            CTextureParams params(name);
            params.width = b.width;
            params.height = b.height;
            params.depth = 1;
            params.isRenderTarget = true;
            params.isMipMapped = b.mipMapped != 0;
            params.format = b.format;
            params.type = 1;
            Node* node = takeNode();
            node->texture = m_textures->create(params);
            node->next = b.freeList;
            b.freeList = node;
        }
    }
}

// Pops the bucket's free list and records a loan; the node returns to the spare store because
// m_lent now tracks the texture. The link and the texture are read before giveNode, which
// overwrites both. A refusal leaves the pool unchanged.
CTexture2* CRendertargetPool::tryAcquire(int32_t width, int32_t height, int32_t format, bool mipMapped, Refusal* why)
{
    Bucket* b = find(keyOf(width, format), height, mipMapped);
    if (!b) {
        *why = Refusal::NoSuchTarget;
        return nullptr;
    }
    Node* node = b->freeList;
    if (!node) {
        *why = Refusal::AllLent;
        return nullptr;
    }
    b->freeList = node->next;
    CTexture2* texture = node->texture;
    giveNode(node);
    // The peak only rises, so it holds the most targets lent at one time since the bucket was
    // made.
    if (++b->inUse > b->peakInUse)
        b->peakInUse = b->inUse;
    *m_lent.pushBack() = Lent{texture, b, m_generation, false};
    *why = Refusal::None;
    return texture;
}

CTexture2* CRendertargetPool::tryAcquireForScripts(int32_t width, int32_t height, int32_t format, bool mipMapped,
                                                   Refusal* why)
{
    CTexture2* texture = tryAcquire(width, height, format, mipMapped, why);
    // tryAcquire appends its loan, so the last entry is the one just made.
    if (texture)
        m_lent[m_lent.getCount() - 1].toScripts = true;
    return texture;
}

CTexture2* CRendertargetPool::acquire(int32_t width, int32_t height, int32_t format, bool mipMapped)
{
    Refusal why;
    CTexture2* texture = tryAcquire(width, height, format, mipMapped, &why);
    if (!texture)
        paFatal("CRendertargetPool::acquire %dx%d format %d%s: %s", width, height, format,
                mipMapped ? " mip-mapped" : "", refusalText(why));
    return texture;
}

// From 1280 x 720, mode 1 gives 640 x 360, mode 2 gives 320 x 180, mode 3 gives 160 x 90 and mode
// 4 gives 2560 x 1440; other modes keep the size. In modes 2 and 3 a side of 3 shifts to 0 and is
// raised to 1.
void CRendertargetPool::scaledSize(int32_t width, int32_t height, int32_t mode, int32_t* outWidth, int32_t* outHeight)
{
    const auto atLeastOne = [](int32_t side) { return side > 1 ? side : 1; };
    switch (mode) {
    case 1: *outWidth = width >> 1, *outHeight = height >> 1; break;
    case 2: *outWidth = atLeastOne(width >> 2), *outHeight = atLeastOne(height >> 2); break;
    case 3: *outWidth = atLeastOne(width >> 3), *outHeight = atLeastOne(height >> 3); break;
    case 4: *outWidth = width * 2, *outHeight = height * 2; break;
    default: *outWidth = width, *outHeight = height; break;
    }
}

// A null format means the source texture's own. The pool must already have a free target of the
// computed size, or acquire stops the program.
CTexture2* CRendertargetPool::acquireScaled(const CTexture2& texture, int32_t mode, const int32_t* format,
                                            bool mipMapped)
{
    int32_t w, h;
    scaledSize(texture.getWidth(), texture.getHeight(), mode, &w, &h);
    return acquire(w, h, format ? *format : texture.getFormat(), mipMapped);
}

CRendertargetPool::Refusal CRendertargetPool::tryRelease(CTexture2* texture) { return giveBack(texture, false); }

CRendertargetPool::Refusal CRendertargetPool::tryReleaseFromScripts(CTexture2* texture)
{
    return giveBack(texture, true);
}

CRendertargetPool::Refusal CRendertargetPool::giveBack(CTexture2* texture, bool fromScripts)
{
    // The latest loans are the likeliest returns: search from the end.
    int32_t at = m_lent.getCount() - 1;
    while (at >= 0 && m_lent[at].texture != texture)
        --at;
    if (at < 0)
        return Refusal::NotLent;
    // Refused before the loan is removed, so the engine can still release the target later.
    if (fromScripts && !m_lent[at].toScripts)
        return Refusal::LentToNative;
    // Copied out because the next line overwrites the slot with the last loan. Removing this way
    // shifts no other entries but changes their order.
    const Lent lent = m_lent[at];
    m_lent[at] = m_lent[m_lent.getCount() - 1];
    m_lent.removeAt(m_lent.getCount() - 1);
    // Must be tested before lent.bucket is touched: after clear() that slot may describe another
    // bucket of the rebuilt pool.
    if (lent.generation != m_generation) {
        // Lent before a rebuild: its bucket is gone, only its reference is ours.
        texture->unload();
        return Refusal::None;
    }
    Node* node = takeNode();
    node->texture = texture;
    node->next = lent.bucket->freeList;
    lent.bucket->freeList = node;
    --lent.bucket->inUse;
    return Refusal::None;
}

void CRendertargetPool::release(CTexture2* texture)
{
    const Refusal why = tryRelease(texture);
    if (why != Refusal::None)
        paFatal("CRendertargetPool::release of %s: %s", texture ? texture->getName() : "null", refusalText(why));
}

// Unloads idle targets only; those on loan stay in m_lent, and giveBack unloads them when they
// return.
void CRendertargetPool::clear()
{
    for (int32_t i = 0; i < m_bucketCount; ++i) {
        Bucket& b = m_buckets[i];
        while (Node* node = b.freeList) {
            b.freeList = node->next;
            node->texture->unload();
            giveNode(node);
        }
    }
    m_bucketCount = 0;
    m_keyCount = 0;
    // Loans outstanding now belong to no bucket any more.
    ++m_generation;
}

// Leaves the pool empty, so targets for the new size must be added and created afterwards.
void CRendertargetPool::rebuild(int32_t width, int32_t height)
{
    clear();
    m_width = width;
    m_height = height;
}

// ---- Lua ------------------------------------------------------------------------

namespace {

// Refusals are the script's mistake: a Lua error, never the native stop.
CTexture2* luaAcquire(CRendertargetPool& pool, lua_State* L, const paString&, paLuaInteger width,
                      paLuaInteger height, const paString& format, bool mipMapped)
{
    // Checked before the numbers are narrowed to 32 bits; each side must lie from 0 to 65535.
    if (width.value < 0 || width.value > 0xFFFF || height.value < 0 || height.value > 0xFFFF)
        luaL_error(L, "CRendertargetPool.acquire: size %dx%d out of range", int(width.value), int(height.value));
    // Only the first letter counts, and only in lower case: "depth" gives kTexDepth24, while
    // "Depth" gives kTexA8R8G8B8.
    const int32_t code = format.c_str()[0] == 'd' ? kTexDepth24 : kTexA8R8G8B8;
    CRendertargetPool::Refusal why;
    CTexture2* texture = pool.tryAcquireForScripts(int32_t(width.value), int32_t(height.value), code, mipMapped, &why);
    if (!texture)
        luaL_error(L, "CRendertargetPool.acquire %dx%d format %d: %s", int(width.value), int(height.value), int(code),
                   CRendertargetPool::refusalText(why));
    return texture;
}

// A target lent to native code is refused, so a script cannot take one away from the engine.
void luaRelease(CRendertargetPool& pool, lua_State* L, CTexture2* texture)
{
    const CRendertargetPool::Refusal why = pool.tryReleaseFromScripts(texture);
    if (why != CRendertargetPool::Refusal::None)
        luaL_error(L, "CRendertargetPool.release: %s", CRendertargetPool::refusalText(why));
}

// Presentation keeps the interval the display settings chose.
void verticalSyncSet(CRenderInterface*, const paString&) {}

} // namespace

paLuaClassInfo g_CRendertargetPoolClassInfo;
PA_LUA_REGISTRATION(luaRegisterCRendertargetPool, g_CRendertargetPoolRegistration);

// Scripts pass acquire a leading string that is ignored, then width, height, format text and mip
// flag.
void luaRegisterCRendertargetPool(paLuaTableScope& scope)
{
    luaBeginClass<CRendertargetPool>(scope, "CRendertargetPool")
        .method("acquire", luaAcquire)
        .method("release", luaRelease);
}

PA_LUA_REGISTRATION(luaRegisterVerticalSync, g_VerticalSyncRegistration);

void luaRegisterVerticalSync(paLuaTableScope& scope)
{
    // Scripts reach the function as VerticalSync.set; the call is accepted and changes nothing.
    paLuaTableScope table = scope.openSubTable("VerticalSync");
    luaAddFunction(table, "set", &verticalSyncSet);
}
