/*
 * Checks a texture pack's table and turns its entries into texture records whose headers and
 * images lie in the pack's own table and body buffers. The manager passes a table through
 * texturePackTableOk, then calls loadContents on its updates until it answers true; the offsets
 * are used without further checks from there on. loadContents first lets replacement files
 * overwrite images in the body, then attaches the textures. As the textures borrow those buffers,
 * they drop this pack's data before freeImages runs, both at a reload and at an unload.
 */
#include "engine/render/textures/CTexturePack.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"

#include <cstring>

namespace {
// Reads byte by byte, so p needs no alignment and the machine's byte order does not matter: 04 02
// 00 00 gives 0x204 = 516.
uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
constexpr uint32_t kRecordBytes = 20;
// tools/texpack writes these; bytes without them are no asset of ours.
constexpr char kRecordMagic[4] = {'T', 'V', 'T', 'X'};
constexpr uint32_t kRecordVersion = 1;
constexpr char kPackMagic[4] = {'T', 'V', 'P', 'K'};
} // namespace

// isEmptyPack compares the address, not the text, so this must stay a single object.
const char CTexturePack::kEmptyMarker[] = "EMPTY PACK";

bool textureHeaderRecordOk(const uint8_t* record, uint32_t recordBytes, uint32_t imageLimit)
{
    if (!record || recordBytes < kRecordBytes || memcmp(record, kRecordMagic, 4) != 0 ||
        u32(record + 4) != kRecordVersion)
        return false;
    const uint32_t nameOffset = u32(record + 12);
    // The offset is compared first, so the subtraction cannot wrap and memchr stays inside the
    // record. With recordBytes 64 and nameOffset 20 it searches 44 bytes for the NUL.
    if (nameOffset >= recordBytes || !memchr(record + nameOffset, 0, recordBytes - nameOffset))
        return false;
    return u32(record + 16) <= imageLimit;
}

// For records textureHeaderRecordOk has accepted: the offset is not checked again here. The name
// points into the record, so it lives as long as the table buffer does.
const char* textureHeaderName(const uint8_t* record) { return reinterpret_cast<const char*>(record + u32(record + 12)); }
uint32_t textureHeaderImageBytes(const uint8_t* record) { return u32(record + 16); }

bool texturePackTableOk(const uint8_t* table, uint32_t tableBytes, uint32_t bodyBytes)
{
    if (tableBytes < 8 || memcmp(table, kPackMagic, 4) != 0)
        return false;
    const uint32_t count = u32(table + 4);
    // kMaxEntries is also the size of the arrays loadContents allocates, so a larger count has to
    // be turned away here. Two entries need 8 + 32 = 40 table bytes.
    if (count > uint32_t(CTexturePack::kMaxEntries) || 8 + 16 * uint64_t(count) > tableBytes)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = table + 8 + 16 * i;
        const uint32_t header = u32(entry), image = u32(entry + 8), capacity = u32(entry + 12);
        // Summed in 64 bits: a header offset of 0xFFFFFFF0 plus 20 would wrap to 4 in 32 bits and
        // pass.
        if (uint64_t(header) + kRecordBytes > tableBytes || uint64_t(image) + capacity > bodyBytes)
            return false;
        // The entry's capacity is the limit for the record's image count, so an accepted image
        // also ends inside the body.
        if (!textureHeaderRecordOk(table + header, tableBytes - header, capacity))
            return false;
    }
    return true;
}

CTexturePack::CTexturePack(paTextureManager* manager, const paString& name, uint32_t generation)
    : paLuaObjectHandle(this), m_manager(manager), m_name(name), m_generation(generation)
{
}

CTexturePack::~CTexturePack()
{
    // The textures let go of the images first, then the override requests go back to the stream;
    // the arrays both steps walk are freed last.
    unloadContents();
    dropOverrides();
    paFree(m_overrides);
    paFree(m_contents);
}

void CTexturePack::dropOverrides()
{
    paTextureStream* stream = m_manager->getTextureStream();
    for (int32_t i = 0; i < m_overrideCount; ++i) {
        // A request being read is waited for by the stream's release.
        if (stream && m_overrides[i].request)
            stream->release(m_overrides[i].request);
        // The array is later freed without running destructors, so each name is emptied here.
        m_overrides[i].name = paString();
    }
    m_overrideCount = 0;
}

bool CTexturePack::isLoaded()
{
    // The update may be the one that completes this very pack, so a caller polling isLoaded also
    // drives the loading.
    m_manager->update();
    return m_packTable != nullptr;
}

CTexturePack::State CTexturePack::getState()
{
    // The table is asked first: during a reload the old one stays in place, and the pack still
    // counts as Loaded although m_loading is set.
    if (m_packTable)
        return State::Loaded;
    return m_loading ? State::Loading : State::Failed;
}

// Returns the references left. At 0 the manager has already destroyed this object, so nothing may
// touch it afterwards.
int32_t CTexturePack::unload() { return m_manager->releasePack(this); }

const char* CTexturePack::getContentName(int32_t index) const
{
    return index >= 0 && index < m_contentCount ? m_contents[index]->getName() : nullptr;
}

CTexture2* CTexturePack::getContent(int32_t index) const
{
    return index >= 0 && index < m_contentCount ? m_contents[index] : nullptr;
}

void CTexturePack::setEmpty()
{
    freeImages();
    m_packTable = reinterpret_cast<const uint8_t*>(kEmptyMarker);
    // The marker is a static array, so it must not reach paFree in a later freeImages.
    m_ownsImages = false;
    m_loading = false;
}

void CTexturePack::freeImages()
{
    if (m_ownsImages) {
        paFree(const_cast<uint8_t*>(m_packTable));
        paFree(m_body);
    }
    m_packTable = nullptr;
    m_body = nullptr;
    m_ownsImages = false;
}

// Works in two passes. The first asks for a replacement per distinct name and returns false while
// one is unfinished, leaving the old contents alone; the manager then calls again with the same
// buffers. The second pass builds the new content list and swaps the buffers. With owns set, the
// pack frees table and body from then on.
bool CTexturePack::loadContents(uint8_t* table, uint8_t* body, uint32_t bodyBytes, bool owns)
{
    (void)bodyBytes;
    const uint32_t count = u32(table + 4);
    // Replacements first: the stream may write user files into the body.
    bool pending = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = table + 8 + 16 * i;
        const paString name = paString::fromCString(textureHeaderName(table + u32(entry)));
        int32_t found = -1;
        for (int32_t k = 0; k < m_overrideCount; ++k)
            if (m_overrides[k].name == name)
                found = k;
        if (found >= 0) {
            // A finished replacement stays listed (without its request) until
            // the contents attach: a name the table holds twice is not asked
            // for again, which would never end.
            paTextureStream::Request* request = m_overrides[found].request;
            const int32_t state = request ? paTextureStream::getState(request) : paTextureStream::kFailed;
            if (request && (state == paTextureStream::kDone || state == paTextureStream::kFailed)) {
                // A finished replacement's byte count becomes the entry's.
                if (state == paTextureStream::kDone) {
                    const uint32_t bytes = request->bytesRead;
                    uint8_t* record = table + u32(entry);
                    memcpy(record + 16, &bytes, 4);
                }
                m_manager->getTextureStream()->release(request);
                m_overrides[found].request = nullptr;
            } else if (request) {
                pending = true;
            }
            continue;
        }
        if (paTextureStream::Request* request =
                m_manager->requestOverride(name.c_str(), body + u32(entry + 8), u32(entry + 12))) {
            // Allocated zeroed because the names are assigned to without being constructed. Names
            // are listed once each, so at most kMaxEntries slots are used.
            if (!m_overrides)
                m_overrides = static_cast<Override*>(paAllocZeroed(kMaxEntries, int32_t(sizeof(Override))));
            m_overrides[m_overrideCount].name = name;
            m_overrides[m_overrideCount].request = request;
            ++m_overrideCount;
            pending = true;
        }
    }
    if (pending)
        return false;
    dropOverrides(); // every one has finished
    // A reload sets the old contents aside: entries kept leave the list,
    // the rest lose this pack's data and reference at the end.
    CTexture2** aside = m_contents;
    int32_t asideCount = m_contentCount;
    m_contents = static_cast<CTexture2**>(paAlloc(kMaxEntries * int32_t(sizeof(CTexture2*))));
    m_contentCount = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = table + 8 + 16 * i;
        const uint8_t* record = table + u32(entry);
        // The lookup adds a reference, which the pack keeps for as long as the texture is in
        // m_contents.
        CTexture2* texture = m_manager->getByCString(textureHeaderName(record), kTexTypeByName);
        // A name the table holds twice keeps its first entry: a second
        // source of this pack would outlive the images it points into.
        bool again = false;
        for (int32_t k = 0; k < m_contentCount && !again; ++k)
            again = m_contents[k] == texture;
        if (again) {
            texture->unload();
            continue;
        }
        for (int32_t k = 0; k < asideCount; ++k) {
            if (aside[k] == texture) {
                // The last entry fills the gap. The texture's source in the old buffers goes
                // before the new one is attached below.
                aside[k] = aside[--asideCount];
                texture->dropDataFrom(this);
                texture->unload(); // the new entry's get holds the pack's one reference
                break;
            }
        }
        const int32_t capacity = int32_t(u32(entry + 12));
        // When the texture does not take the image now, the entry waits as a pending source.
        if (!texture->createFromFileImage(capacity, record, body + u32(entry + 8), false, this))
            texture->pushPendingSource(capacity, record, body + u32(entry + 8), this);
        m_contents[m_contentCount++] = texture;
    }
    for (int32_t k = 0; k < asideCount; ++k)
        aside[k]->dropDataFrom(this);
    for (int32_t k = 0; k < asideCount; ++k)
        aside[k]->unload();
    paFree(aside);
    // By now no texture set aside or kept has a source in the old buffers, so they can go. Moving
    // this above the loops would leave textures pointing at freed memory.
    freeImages();
    m_packTable = table;
    m_body = body;
    m_ownsImages = owns;
    return true;
}

// The content array itself stays allocated for the destructor; with no contents this just frees
// the images.
void CTexturePack::unloadContents()
{
    for (int32_t i = 0; i < m_contentCount; ++i) {
        m_contents[i]->dropDataFrom(this);
        m_contents[i]->unload();
    }
    m_contentCount = 0;
    freeImages();
}

const paLuaClassInfo* CTexturePack::pushClassTable(lua_State* L)
{
    return luaPushHandleClassTable(L, &g_CTexturePackClassInfo);
}

// ---- Lua ------------------------------------------------------------------------

namespace {
void packDebugPrintContents(CTexturePack&) {}
// getName has a const and a non-const overload, so its address alone would be ambiguous in the
// property call.
const char* packName(CTexturePack& p) { return p.getName(); }
} // namespace

paLuaClassInfo g_CTexturePackClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTexturePack, g_CTexturePackRegistration);

void luaRegisterCTexturePack(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CIAssetRegistration);
    luaBeginClass<CTexturePack>(scope, "CTexturePack")
        .template addBase<CIAsset>()
        .method("unload", &CTexturePack::unload)
        .method("isLoaded", &CTexturePack::isLoaded)
        .method("debugPrintContents", packDebugPrintContents)
        .method("getContentName", &CTexturePack::getContentName)
        .property("name", packName)
        .property("contentCount", &CTexturePack::contentCount)
        .property("refCount", &CTexturePack::getRefCount);
}
