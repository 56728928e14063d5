/*
 * Gives a texture record its device texture and takes it away again when its data goes. Parameters
 * lead through initFromParams to createDeviceTexture; file data enters through
 * createFromFileImage, where a set m_fileHeader marks data as shown. Dropping that data turns to
 * the newest pending source. Counting references and releasing device textures go through the
 * manager, so it must outlive its records. The file also holds the format tables, a depth format
 * answer shared by the whole process, and the Lua classes for textures and their parameters.
 */
#include "engine/render/textures/CTexture2.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "platform/gfx/device.h"
#include "platform/gfx/fx/image_file.h"

#include <atomic>
#include <cstring>

namespace gfx = plat::gfx;

namespace {
// 0 not asked yet; else the format answered, plus one.
std::atomic<uint32_t> s_depthFormat{0};

uint32_t readU32(const uint8_t* p)
{
    // Built byte by byte, lowest first, so neither alignment nor the host's byte order matters: 00
    // 01 00 00 reads as 256.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace

const char* textureFormatName(int32_t format)
{
    // Indexed by format code, so the order must follow paTextureFormat; codes 6 and 7 get the
    // fallback text.
    static const char* const kNames[] = {"A8R8G8B8", "A2R10G10B10", "Depth24", "Float16", "Float32", "A8"};
    return format >= 0 && format < 6 ? kNames[format] : "Unknown texture format";
}

gfx::Format probeDepthTextureFormat(gfx::Device* device)
{
    // No lock is taken: threads that meet 0 together each ask the adapter and store their own
    // answer.
    uint32_t known = s_depthFormat.load(std::memory_order_acquire);
    if (known == 0) {
        // Stands when there is no device or either query fails, and is kept like any other answer
        // until the probe is reset.
        gfx::Format format = gfx::Format::D24S8;
        gfx::DisplayMode mode{};
        if (device && device->getDirect3D()->getAdapterDisplayMode(&mode) == gfx::Result::Ok &&
            device->getDirect3D()->checkDeviceFormat(mode.format, gfx::kUsageDepthStencil, gfx::ResourceType::Texture,
                                                     gfx::Format::FourccIntz) == gfx::Result::Ok)
            format = gfx::Format::FourccIntz;
        // Stored plus one, so that a format whose own value is 0 still differs from "not asked
        // yet".
        known = uint32_t(format) + 1;
        s_depthFormat.store(known, std::memory_order_release);
    }
    return gfx::Format(known - 1);
}

void resetDepthTextureProbe() { s_depthFormat.store(0, std::memory_order_release); }

gfx::Format textureDeviceFormat(gfx::Device* device, int32_t format)
{
    switch (format) {
    case kTexA8R8G8B8: return gfx::Format::A8R8G8B8;
    case kTexA2R10G10B10: return gfx::Format::A2R10G10B10;
    // The one case that looks at the device; the other codes map the same way with a null one.
    case kTexDepth24: return probeDepthTextureFormat(device);
    case kTexFloat16: return gfx::Format::A16B16G16R16F;
    case kTexFloat32: return gfx::Format::A32B32G32R32F;
    case kTexA8: return gfx::Format::A8;
    case kTexUnknown: return gfx::Format::Unknown;
    default: return gfx::Format::A8R8G8B8;
    }
}

uint32_t textureFormatBytes(int32_t format)
{
    // Bytes per texel, from which createDeviceTexture works out the row length of its initial
    // data.
    switch (format) {
    case kTexFloat16: return 8;
    case kTexFloat32: return 16;
    case kTexA8:
    case kTexUnknown: return 1;
    default: return 4;
    }
}

int32_t computeMipLevelCount(int32_t format, int32_t width, int32_t height)
{
    int32_t count = 1;
    const int32_t floor = format == kTexUnknown ? 4 : 1;
    // Halving stops as soon as the shorter side reaches the floor: 256x64 gives 7 levels, the last
    // 4x1. With the floor of 4, 64x64 gives 5. A zero or negative side gives 1.
    while (width > floor && height > floor) {
        width >>= 1;
        height >>= 1;
        ++count;
    }
    return count;
}

CTexture2::CTexture2(paTextureManager* manager, uint32_t generation)
    : paLuaObjectHandle(this), m_manager(manager), m_generation(generation)
{
}

CTexture2::~CTexture2()
{
    releaseDevice();
    if (m_flags & kOwnsHeader)
        paFree(const_cast<uint8_t*>(m_fileHeader));
    // Frees the list nodes only; the headers and images they point to are left alone.
    while (Source* source = m_pendingSources) {
        m_pendingSources = source->next;
        paFree(source);
    }
}

void CTexture2::addRef() { m_manager->addRef(this); }

bool CTexture2::release()
{
    m_manager->release(this);
    return false; // the manager destroys records, never a holder
}

int32_t CTexture2::unload() { return m_manager->release(this); }

gfx::Texture* CTexture2::getDeviceTexture() const
{
    // The qualified call reads the record's own slot; an unqualified one would call this function
    // again without end.
    if (gfx::Texture* own = PTexture::getDeviceTexture())
        return own;
    return m_manager->getPlaceholderDeviceTexture(m_type);
}

int32_t CTexture2::pendingSourceCount() const
{
    int32_t count = 0;
    for (const Source* s = m_pendingSources; s; s = s->next)
        ++count;
    return count;
}

void CTexture2::initPending(const paString& name, int32_t type)
{
    m_name = name;
    m_type = type;
}

void CTexture2::initFromParams(const CTextureParams& params)
{
    m_name = params.name;
    m_type = params.type;
    m_format = params.format;
    setSize(params.width, params.height);
    m_depth = params.depth;
    m_msaa = params.msaa;
    m_placementOffset = params.placementOffset;
    m_vramSize = params.vramSize;
    // Assigned, not merged: a kOwnsHeader bit set earlier would be lost and its header never
    // freed, so this is for records without file data.
    m_flags = (params.isMipMapped ? kMipMapped : 0) | (params.isRenderTarget ? kRenderTarget : 0) |
              (params.isCPUWritable ? kCPUWritable : 0) | (params.isMovieFrame ? kMovieFrame : 0);
    // Comes last because creation reads the type, format, size and flags set above.
    createDeviceTexture(params.initialData);
}

void CTexture2::createDeviceTexture(const void* initialData)
{
    gfx::Device* device = m_manager->getDevice();
    if (!device || m_type == kTexTypeNone || m_type == kTexTypeByName)
        return;
    // The first match wins and usages are not combined: a CPU-writable render target is made
    // dynamic, and a depth format is made depth-stencil even when flagged as a render target.
    uint32_t usage = 0;
    if (m_flags & kCPUWritable)
        usage = gfx::kUsageDynamic;
    else if (m_format == kTexDepth24)
        usage = gfx::kUsageDepthStencil;
    else if (m_flags & kRenderTarget)
        usage = gfx::kUsageRenderTarget;
    // Chosen before the mipmap bit joins the usage, so a plain mipmapped texture still lands in
    // the managed pool. Direct3D 9 refuses dynamic, render target and depth-stencil textures
    // there.
    const gfx::Pool pool = usage == 0 ? gfx::Pool::Managed : gfx::Pool::Default;
    uint32_t levels = 1;
    m_mipLevels = 1;
    if (m_flags & kMipMapped) {
        m_mipLevels = computeMipLevelCount(m_format, getWidth(), getHeight());
        usage |= gfx::kUsageAutoGenMipMap;
        // Zero asks the device for the full chain; m_mipLevels is the record's own count.
        levels = 0;
    }
    const gfx::Format format = textureDeviceFormat(device, m_format);
    // Negative sizes become 0 before the cast; -1 would otherwise turn into 4294967295.
    const uint32_t w = uint32_t(getWidth() > 0 ? getWidth() : 0), h = uint32_t(getHeight() > 0 ? getHeight() : 0);
    gfx::Texture* texture = nullptr;
    gfx::Result result = gfx::Result::InvalidCall;
    // A bad size, a volume without depth and a refusal by the device all reach the same early
    // return, with the record keeping its description but no texture. A cube takes its edge from
    // the width alone.
    if (w == 0 || h == 0)
        result = gfx::Result::InvalidCall; // the device would call a zero size a broken rule
    else if (m_type == kTexTypeVolume)
        result = m_depth > 0 ? device->createVolumeTexture(w, h, uint32_t(m_depth), levels, usage, format, pool, &texture)
                             : gfx::Result::InvalidCall;
    else if (m_type == kTexTypeCube)
        result = device->createCubeTexture(w, levels, usage, format, pool, &texture);
    else
        result = device->createTexture(w, h, levels, usage, format, pool, &texture);
    if (result != gfx::Result::Ok || !texture)
        return;
    if (format == gfx::Format::D24S8 || format == gfx::Format::D24X8 || format == gfx::Format::D32 ||
        format == gfx::Format::D16)
        m_flags |= kDepthFormat;
    setDeviceTexture(texture);
    texture->release(); // the record's slot holds the one reference
    // Volumes and cubes ignore initial data. If the lock is refused, the texture stays but nothing
    // is copied into it.
    if (initialData && (m_type == kTexType2D0 || m_type == kTexType2D)) {
        uint32_t pitch = 0;
        void* bits = nullptr;
        if (texture->lockRect(0, &bits, &pitch) == gfx::Result::Ok) {
            // Rows one by one at the lock's pitch: the block is tightly packed.
            const size_t row = size_t(w) * textureFormatBytes(m_format);
            // With 3 texels of 4 bytes a row is 12 bytes; at a pitch of 16, row 2 is read from
            // byte 24 and written at byte 64 / 2 = 32.
            for (uint32_t y = 0; y < h; ++y)
                memcpy(static_cast<uint8_t*>(bits) + size_t(y) * pitch,
                       static_cast<const uint8_t*>(initialData) + y * row, row);
            texture->unlockRect(0);
        }
    }
}

bool CTexture2::createFromFileImage(int32_t vramSize, const uint8_t* header, const uint8_t* image, bool ownsHeader,
                                    CTexturePack* supplier)
{
    if (m_fileHeader)
        return false;
    // The caller checked the header record: the byte count lies inside the image.
    const uint32_t bytes = readU32(header + 16);
    gfx::fx::ImageInfo info{};
    // Nothing has been changed up to here, so after a false return the header still belongs to the
    // caller, whatever ownsHeader said.
    if (gfx::fx::imageInfo(image, bytes, &info) != gfx::Result::Ok)
        return false;
    m_fileHeader = header;
    m_placementOffset = 0;
    m_vramSize = vramSize;
    if (ownsHeader)
        m_flags |= kOwnsHeader;
    m_format = kTexFromFile;
    setSize(int32_t(info.width), int32_t(info.height));
    m_depth = int32_t(info.depth);
    m_mipLevels = int32_t(info.mipLevels);
    m_supplier = supplier;
    // The image decides the type, replacing the one the record was given when it was asked for by
    // name.
    m_type = info.resourceType == gfx::ResourceType::CubeTexture     ? kTexTypeCube
             : info.resourceType == gfx::ResourceType::VolumeTexture ? kTexTypeVolume
                                                                      : kTexType2D;
    // A missing device or a failed creation leaves the description and header in place;
    // getDeviceTexture then answers with the placeholder for the type found above.
    gfx::Texture* texture = nullptr;
    if (gfx::Device* device = m_manager->getDevice();
        device && gfx::fx::createTextureFromImage(device, image, bytes, uint32_t(m_mipLevels), &texture) ==
                      gfx::Result::Ok) {
        setDeviceTexture(texture);
        texture->release();
    }
    return true;
}

void CTexture2::releaseDevice()
{
    // Tests the own slot, so a placeholder is never handed to the manager for release.
    if (PTexture::getDeviceTexture())
        m_manager->releaseDeviceTexture(this);
}

void CTexture2::dropData()
{
    m_fileState = 0;
    // The order matters: the header is freed while its flag still tells who owns it, and the
    // pointer must be null before usePendingSource, since createFromFileImage refuses a record
    // that still has one.
    releaseDevice();
    if (m_flags & kOwnsHeader)
        paFree(const_cast<uint8_t*>(m_fileHeader));
    m_flags &= ~kOwnsHeader;
    m_fileHeader = nullptr;
    m_supplier = nullptr;
    usePendingSource();
}

void CTexture2::dropDataFrom(CTexturePack* pack)
{
    // A pack that only waits loses its pending entry and the shown data stays. The supplier
    // itself, or a null pack, drops the shown data.
    if (pack && pack != m_supplier)
        removePendingSource(pack);
    else
        dropData();
}

void CTexture2::pushPendingSource(int32_t vramSize, const uint8_t* header, const uint8_t* image, CTexturePack* pack)
{
    // Goes on top of the stack: after pushing A and then B, B is used first. Only pointers are
    // stored, so header and image must stay valid while the entry waits.
    auto* source = static_cast<Source*>(paAlloc(int32_t(sizeof(Source))));
    *source = Source{pack, header, image, m_pendingSources, vramSize};
    m_pendingSources = source;
}

void CTexture2::removePendingSource(CTexturePack* pack)
{
    // Walking the links rather than the nodes spares a special case for the head. Only the newest
    // entry of the pack goes; without a match nothing changes.
    for (Source** link = &m_pendingSources; *link; link = &(*link)->next) {
        if ((*link)->pack == pack) {
            Source* gone = *link;
            *link = gone->next;
            paFree(gone);
            return;
        }
    }
}

void CTexture2::usePendingSource()
{
    Source* top = m_pendingSources;
    if (!top)
        return;
    m_pendingSources = top->next;
    // Passes false for ownership, so a later dropData will not free this header. The node is freed
    // only after its fields are read.
    createFromFileImage(top->vramSize, top->header, top->image, false, top->pack);
    paFree(top);
}

void* CTexture2::lockLevel0()
{
    gfx::Texture* texture = PTexture::getDeviceTexture();
    // m_lockPitch doubles as the lock state: -1 means unlocked, so a second lock before the unlock
    // gets null.
    if (!texture || (m_type != kTexType2D0 && m_type != kTexType2D) || m_lockPitch >= 0)
        return nullptr;
    void* bits = nullptr;
    uint32_t pitch = 0;
    if (texture->lockRect(0, &bits, &pitch) != gfx::Result::Ok)
        return nullptr;
    m_lockPitch = int32_t(pitch);
    return bits;
}

void CTexture2::unlockLevel0()
{
    gfx::Texture* texture = PTexture::getDeviceTexture();
    if (texture && m_lockPitch >= 0 && (m_type == kTexType2D0 || m_type == kTexType2D))
        texture->unlockRect(0);
    // Reset even when the device texture is gone, so that a later one can be locked.
    m_lockPitch = -1;
}

const paLuaClassInfo* CTexture2::pushClassTable(lua_State* L) { return luaPushHandleClassTable(L, &g_CTexture2ClassInfo); }

// ---- Lua ------------------------------------------------------------------------

namespace {
int32_t textureWidth(CTexture2& t) { return t.getWidth(); }
int32_t textureHeight(CTexture2& t) { return t.getHeight(); }
const char* textureName(CTexture2& t) { return t.getName(); }
bool textureIsRenderTarget(CTexture2& t) { return t.isRenderTarget(); }
bool textureIsReloadable(CTexture2& t) { return t.isReloadable(); }
// A script's references are counted apart from native holders'.
void textureAddRef(CTexture2& t)
{
    t.addRef();
    t.manager()->handToScripts(&t);
}
int32_t textureUnload(CTexture2& t, lua_State* L)
{
    int32_t left = 0;
    // luaL_error does not return, so the count goes back to the script only when a reference was
    // really given up.
    if (!t.manager()->releaseFromScripts(&t, &left))
        luaL_error(L, "CTexture2.unload: the scripts hold no reference to \"%s\"", t.getName());
    return left;
}
const char* paramsName(CTextureParams& p) { return p.name.c_str(); }
void paramsSetName(CTextureParams& p, const char* name) { p.name = paString::fromCString(name); }
int32_t paramsFormat(CTextureParams& p) { return p.format; }
void paramsSetFormat(CTextureParams& p, int32_t v) { p.format = v; }
int32_t paramsType(CTextureParams& p) { return p.type; }
void paramsSetType(CTextureParams& p, int32_t v) { p.type = v; }
int32_t paramsMsaa(CTextureParams& p) { return p.msaa; }
void paramsSetMsaa(CTextureParams& p, int32_t v) { p.msaa = v; }
} // namespace

paLuaClassInfo g_CTexture2ClassInfo;
paLuaClassInfo g_CTextureParamsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTexture2, g_CTexture2Registration);

namespace {
// Shader instances take their texture arguments through this class.
paReleasable* readTextureArgument(lua_State* L, int index)
{
    // The cast has to name CTexture2: paReleasable is not its first base, so the conversion on
    // return shifts the address.
    return static_cast<CTexture2*>(luaCheckClassArgument(L, &g_CTexture2ClassInfo, index));
}
} // namespace

void luaRegisterCTexture2(paLuaTableScope& scope)
{
    setShaderTextureReader(&readTextureArgument);
    // The base class is registered first, since addBase refers to it below.
    luaRunClassRegistration(scope, g_CIAssetRegistration);
    luaBeginClass<CTexture2>(scope, "CTexture2")
        .template addBase<CIAsset>()
        .method("unload", textureUnload)
        .method("addRef", textureAddRef)
        .property("width", textureWidth)
        .property("height", textureHeight)
        .property("name", textureName)
        .property("isRenderTarget", textureIsRenderTarget)
        .property("isReloadable", textureIsReloadable)
        .property("refCount", &CTexture2::getRefCount)
        .property("vramSize", &CTexture2::getVramSize);
}

// CTextureParams(name): the value's constructor takes its name (the
// builder's value constructors take no arguments).
void constructParams(lua_State* L, const paLuaClassInfo*, void* storage, int argumentCount)
{
    auto* params = ::new (storage) CTextureParams();
    // The first argument sits at index 2, behind the called class table. A number is not taken as
    // a name, though Lua could convert it; the name then stays empty.
    if (argumentCount >= 1 && lua_type(L, 2) == LUA_TSTRING)
        params->name = paString::fromCString(lua_tostring(L, 2));
}

void luaRegisterCTextureParams(paLuaTableScope& scope)
{
    // Scripts make them (the call of the class table) to hand to create.
    luaBeginClass<CTextureParams>(scope, "CTextureParams")
        .defaultConstructed()
        .ownedConstructor(constructParams, 0)
        .property("name", paramsName, paramsSetName)
        .field("width", &CTextureParams::width)
        .field("height", &CTextureParams::height)
        .field("depth", &CTextureParams::depth)
        .field("isMipMapped", &CTextureParams::isMipMapped)
        .field("isRenderTarget", &CTextureParams::isRenderTarget)
        .field("isCPUWritable", &CTextureParams::isCPUWritable)
        .field("isMovieFrame", &CTextureParams::isMovieFrame)
        .property("format", paramsFormat, paramsSetFormat)
        .property("type", paramsType, paramsSetType)
        .property("msaa", paramsMsaa, paramsSetMsaa);
}
