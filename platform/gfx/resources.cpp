/*
 * Implements reference-counted buffers, surfaces and textures that keep their bytes in ordinary
 * memory and report misuse to the tracker. Lock and unlock calls ask the tracker whether the
 * object is alive, then test arguments and lock state, and change the object only once these pass.
 * A texture owns its level surfaces and they pass their counting on to it, so a reference to one
 * level keeps the whole chain. Buffers and textures move a generation number when their contents
 * may have changed.
 */
#include "platform/gfx/resources.h"

#include "platform/gfx/checker.h"

#include <cstring>

namespace plat::gfx {

Object::Object(Tracker* tracker, Kind kind, bool adopt) : m_tracker(tracker), m_kind(kind)
{
    // This runs before the derived constructor, so a virtual call made on the object from adopt
    // would reach Object's own version. A level surface passes false, since its texture deletes
    // it.
    if (adopt)
        tracker->adopt(this);
}

uint32_t Object::refCount() const
{
    if (const Object* owner = countedOn())
        return owner->refCount();
    return m_refs.load(std::memory_order_relaxed);
}

uint32_t Object::addRef()
{
    // The count of a level lives on its texture, so the liveness check below runs on the texture
    // too.
    if (Object* owner = countedOn())
        return owner->addRef();
    if (!m_tracker->checkAlive(this, "addRef"))
        return 0;
    return m_refs.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t Object::release()
{
    if (Object* owner = countedOn())
        return owner->release();
    if (!m_tracker->checkAlive(this, "release"))
        return 0;
    // Acquire-release ordering makes writes by threads that dropped earlier references visible to
    // the one that retires the object. fetch_sub answers the old count, so an old count of 1 gives
    // left = 0.
    const uint32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        m_tracker->retire(this);
    return left;
}

Buffer::Buffer(Tracker* tracker, Kind kind, const BufferDesc& desc)
    : Object(tracker, kind), m_desc(desc), m_bytes(desc.length, 0)
{
}

Result Buffer::lock(uint32_t offset, uint32_t size, void** data, uint32_t flags)
{
    *data = nullptr;
    if (!tracker()->checkAlive(this, "lock"))
        return Result::InvalidCall;
    if (m_locked) {
        tracker()->report(Violation::DoubleLock, "buffer #%u locked while it is locked", serial());
        return Result::InvalidCall;
    }
    // Size 0 locks the whole buffer from the offset.
    if (offset > m_desc.length || (size != 0 && uint64_t(offset) + size > m_desc.length)) {
        // The sum is taken in 64 bits so that a large offset plus size cannot wrap round and pass.
        // With a length of 100, offset 60 and size 50 make 110 and are refused, while offset 100
        // with size 0 passes and points at the end.
        tracker()->report(Violation::InvalidArgument, "buffer #%u lock of %u bytes at %u past its %u", serial(),
                          size, offset, m_desc.length);
        return Result::InvalidCall;
    }
    if ((flags & (kLockDiscard | kLockNoOverwrite)) != 0 && (m_desc.usage & kUsageDynamic) == 0) {
        tracker()->report(Violation::LockNotAllowed, "buffer #%u: discard or no-overwrite on a static buffer",
                          serial());
        return Result::InvalidCall;
    }
    m_locked = true;
    // Stored only for an accepted lock; a refused one leaves the earlier flags in place.
    m_lastLockFlags = flags;
    *data = m_bytes.data() + offset;
    return Result::Ok;
}

Result Buffer::unlock()
{
    if (!tracker()->checkAlive(this, "unlock"))
        return Result::InvalidCall;
    if (!m_locked) {
        tracker()->report(Violation::UnlockNotLocked, "buffer #%u unlocked while not locked", serial());
        return Result::InvalidCall;
    }
    m_locked = false;
    // Counted at the unlock because the caller writes through the pointer until then; a copy
    // refreshed at the lock would miss those writes.
    ++m_generation;
    return Result::Ok;
}

Result Buffer::getDesc(BufferDesc* desc) const
{
    if (!tracker()->checkAlive(this, "getDesc"))
        return Result::InvalidCall;
    *desc = m_desc;
    return Result::Ok;
}

Surface::Surface(Tracker* tracker, const SurfaceDesc& desc, Texture* container)
    : Object(tracker, Kind::Surface, container == nullptr), m_desc(desc), m_container(container)
{
    // A format without a byte size, such as FourccNull, comes to 0 and leaves m_pixels null, which
    // lockRect refuses. Slices lie one after another: a 4 x 4 A8R8G8B8 level of depth 2 takes 64 x
    // 2 = 128 bytes.
    const size_t bytes = size_t(levelBytes(desc.format, desc.width, desc.height)) * desc.depth;
    if (bytes > 0) {
        m_pixels.reset(static_cast<uint8_t*>(calloc(bytes, 1)));
        // A failed calloc does not throw: the surface stays without storage and reports 0 bytes.
        m_byteCount = m_pixels ? bytes : 0;
    }
}

Object* Surface::countedOn() { return m_container; }

Result Surface::getDesc(SurfaceDesc* desc) const
{
    if (!tracker()->checkAlive(this, "getDesc"))
        return Result::InvalidCall;
    *desc = m_desc;
    return Result::Ok;
}

uint32_t Surface::pixel32(uint32_t x, uint32_t y) const
{
    if (formatBytes(m_desc.format) != 4 || x >= m_desc.width || y >= m_desc.height)
        return 0;
    uint32_t value;
    // memcpy avoids reading the byte storage through a uint32_t pointer. In a surface 8 pixels
    // wide, pixel (2, 1) starts at 1 x 32 + 2 x 4 = 40.
    memcpy(&value, m_pixels.get() + size_t(y) * pitch() + size_t(x) * 4, 4);
    return value;
}

Result Surface::lockRect(void** bits, uint32_t* pitch, uint32_t)
{
    *bits = nullptr;
    if (!tracker()->checkAlive(this, "lockRect"))
        return Result::InvalidCall;
    if (m_locked) {
        tracker()->report(Violation::DoubleLock, "surface #%u locked while it is locked", serial());
        return Result::InvalidCall;
    }
    // A texture's level is refused even in system memory; it is locked through Texture::lockRect,
    // which keeps the lock state on the texture.
    if (m_container || m_desc.pool != Pool::SystemMemory || !m_pixels) {
        tracker()->report(Violation::LockNotAllowed, "surface #%u: lock refused (not a system-memory plain surface)",
                          serial());
        return Result::InvalidCall;
    }
    m_locked = true;
    *bits = m_pixels.get();
    // The parameter hides the method of the same name, hence this->. A caller may pass null when
    // it does not need the pitch.
    if (pitch)
        *pitch = this->pitch();
    return Result::Ok;
}

Result Surface::unlockRect()
{
    if (!tracker()->checkAlive(this, "unlockRect"))
        return Result::InvalidCall;
    if (!m_locked) {
        tracker()->report(Violation::UnlockNotLocked, "surface #%u unlocked while not locked", serial());
        return Result::InvalidCall;
    }
    m_locked = false;
    return Result::Ok;
}

Texture::Texture(Tracker* tracker, ResourceType type, uint32_t width, uint32_t height, uint32_t levels,
                 uint32_t usage, Format format, Pool pool, uint32_t depth)
    : Object(tracker, Kind::Texture), m_type(type), m_width(width), m_height(height), m_usage(usage),
      m_depth(type == ResourceType::VolumeTexture ? depth : 1), m_format(format), m_pool(pool)
{
    const auto half = [](uint32_t side) { return side > 1 ? side / 2 : 1; };
    uint32_t full = 1;
    // The longest side sets the chain length, as the shorter ones wait at 1: 8 x 2 goes to 4 x 1,
    // 2 x 1 and 1 x 1, so full is 4.
    for (uint32_t w = width, h = height, d = m_depth; w > 1 || h > 1 || d > 1; w = half(w), h = half(h), d = half(d))
        ++full;
    // 0 asks for the full chain, and a request for more levels than that is cut to it.
    m_levels = levels == 0 || levels > full ? full : levels;
    const uint32_t faces = type == ResourceType::CubeTexture ? 6 : 1;
    for (uint32_t face = 0; face < faces; ++face) {
        uint32_t w = width, h = height, d = m_depth;
        for (uint32_t level = 0; level < m_levels; ++level) {
            // The texture hands itself over while still being built, which works because the
            // Surface constructor only stores the pointer.
            m_surfaces.push_back(
                new Surface(tracker, SurfaceDesc{format, ResourceType::Surface, usage, pool, w, h, d}, this));
            w = half(w);
            h = half(h);
            d = half(d);
        }
    }
}

Texture::~Texture()
{
    // Deleted directly, not released: a release would be counted on this texture.
    for (Surface* surface : m_surfaces)
        delete surface;
}

Surface* Texture::surface(uint32_t face, uint32_t level) const
{
    const uint32_t faces = m_type == ResourceType::CubeTexture ? 6 : 1;
    if (face >= faces || level >= m_levels)
        return nullptr;
    // With 4 levels, level 1 of face 2 is entry 2 x 4 + 1 = 9, matching the order the constructor
    // pushed them in.
    return m_surfaces[face * m_levels + level];
}

Result Texture::getSurfaceLevel(uint32_t level, Surface** out)
{
    *out = nullptr;
    if (!tracker()->checkAlive(this, "getSurfaceLevel"))
        return Result::InvalidCall;
    Surface* found = m_type == ResourceType::Texture ? surface(0, level) : nullptr;
    if (!found)
        return Result::InvalidCall;
    // Counts on the texture, the same count that a release of the returned surface takes down.
    addRef();
    *out = found;
    return Result::Ok;
}

Result Texture::getCubeMapSurface(uint32_t face, uint32_t level, Surface** out)
{
    *out = nullptr;
    if (!tracker()->checkAlive(this, "getCubeMapSurface"))
        return Result::InvalidCall;
    Surface* found = m_type == ResourceType::CubeTexture ? surface(face, level) : nullptr;
    if (!found)
        return Result::InvalidCall;
    addRef();
    *out = found;
    return Result::Ok;
}

Result Texture::lockRect(uint32_t level, void** bits, uint32_t* pitch)
{
    *bits = nullptr;
    if (!tracker()->checkAlive(this, "lockRect"))
        return Result::InvalidCall;
    if (m_locked) {
        tracker()->report(Violation::DoubleLock, "texture #%u locked while it is locked", serial());
        return Result::InvalidCall;
    }
    if (m_type != ResourceType::Texture || level != 0 ||
        (m_usage & (kUsageRenderTarget | kUsageDepthStencil)) != 0 ||
        (m_pool == Pool::Default && (m_usage & kUsageDynamic) == 0)) {
        tracker()->report(Violation::LockNotAllowed, "texture #%u: lock of level %u refused", serial(), level);
        return Result::InvalidCall;
    }
    // The lock is marked on the texture only, so the isLocked of this surface stays false.
    Surface* top = m_surfaces[0];
    m_locked = true;
    *bits = top->pixels();
    if (pitch)
        *pitch = top->pitch();
    return Result::Ok;
}

Result Texture::unlockRect(uint32_t level)
{
    if (!tracker()->checkAlive(this, "unlockRect"))
        return Result::InvalidCall;
    // Unlocking another level is reported the same way and leaves a lock of level 0 in force.
    if (!m_locked || level != 0) {
        tracker()->report(Violation::UnlockNotLocked, "texture #%u unlocked while not locked", serial());
        return Result::InvalidCall;
    }
    m_locked = false;
    // With automatic mips the generation moves again in generateMipSubLevels, so compare it for
    // change and do not count unlocks by it.
    ++m_generation;
    if (m_usage & kUsageAutoGenMipMap)
        generateMipSubLevels(0);
    return Result::Ok;
}

void Texture::generateMipSubLevels(uint32_t from)
{
    ++m_generation;
    uint32_t channels = 0;
    if (m_format == Format::A8R8G8B8 || m_format == Format::X8R8G8B8)
        channels = 4;
    else if (m_format == Format::A8)
        channels = 1;
    if (channels == 0)
        return;
    const uint32_t faces = m_type == ResourceType::CubeTexture ? 6 : 1;
    for (uint32_t face = 0; face < faces; ++face) {
        // Goes from larger to smaller, since each level is averaged from the one just written;
        // level `from` itself is only read.
        for (uint32_t level = from + 1; level < m_levels; ++level) {
            const Surface* above = surface(face, level - 1);
            Surface* below = surface(face, level);
            const SurfaceDesc& a = above->desc();
            const SurfaceDesc& b = below->desc();
            const uint8_t* src = above->pixels();
            uint8_t* dst = below->pixels();
            // Each texel below averages the texels above it that exist: a
            // side of 1 above stays 1 (the box folds to a line or a point).
            for (uint32_t z = 0; z < b.depth; ++z)
                for (uint32_t y = 0; y < b.height; ++y)
                    for (uint32_t x = 0; x < b.width; ++x)
                        for (uint32_t c = 0; c < channels; ++c) {
                            uint32_t sum = 0, count = 0;
                            for (uint32_t dz = 0; dz < (a.depth > 1 ? 2u : 1u); ++dz)
                                for (uint32_t dy = 0; dy < (a.height > 1 ? 2u : 1u); ++dy)
                                    for (uint32_t dx = 0; dx < (a.width > 1 ? 2u : 1u); ++dx) {
                                        // An odd side drops its last texel: 5 above becomes 2
                                        // below, which read texels 0 to 3.
                                        const size_t sx = size_t(x) * (a.width > 1 ? 2 : 1) + dx;
                                        const size_t sy = size_t(y) * (a.height > 1 ? 2 : 1) + dy;
                                        const size_t sz = size_t(z) * (a.depth > 1 ? 2 : 1) + dz;
                                        // Rows are addressed without padding, which agrees with
                                        // rowPitch for these formats.
                                        sum += src[((sz * a.height + sy) * a.width + sx) * channels + c];
                                        ++count;
                                    }
                            // Adding half the count rounds to nearest: a sum of 10 over 4 texels
                            // gives (10 + 2) / 4 = 3.
                            dst[((size_t(z) * b.height + y) * b.width + x) * channels + c] =
                                uint8_t((sum + count / 2) / count);
                        }
        }
    }
}

Result Texture::getLevelDesc(uint32_t level, SurfaceDesc* desc) const
{
    // Face 0 answers for a cube texture too, as its faces share the same level sizes.
    const Surface* found = surface(0, level);
    if (!found)
        return Result::InvalidCall;
    *desc = found->desc();
    return Result::Ok;
}

} // namespace plat::gfx
