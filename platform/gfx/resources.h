#pragma once
// The device's objects. Each is reference counted (addRef and release
// answer the new count) and holds real memory: buffers are byte arrays,
// surfaces of colour and depth formats hold pixels, and a "NULL" surface
// holds none. An object whose count reaches 0 is retired, not freed at once,
// so that a later use is caught by the rule checker (Checker) instead of
// reading freed memory; the device frees retired objects in order.
#include "platform/gfx/types.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <cstdint>
#include <vector>

namespace plat::gfx {

class Tracker;

class Object {
public:
    enum class Kind : uint8_t { VertexBuffer, IndexBuffer, Declaration, VertexShader, PixelShader, Surface, Texture };

    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    uint32_t addRef();
    uint32_t release();
    // A surface of a texture answers its texture's count.
    uint32_t refCount() const;
    bool isReleased() const { return refCount() == 0; }
    Kind kind() const { return m_kind; }
    // A number unique within the device, in creation order.
    uint32_t serial() const { return m_serial; }
    Tracker* tracker() const { return m_tracker; }
    // Whether the object lives in the default pool, which a device reset
    // requires to be empty.
    virtual bool inDefaultPool() const { return false; }

protected:
    // Adopted by the tracker unless it is part of another object.
    Object(Tracker* tracker, Kind kind, bool adopt = true);
    virtual ~Object() = default;
    // The object whose count this one shares (a surface's texture).
    virtual Object* countedOn() { return nullptr; }
    // A retired object keeps its shell only: its memory goes at once.
    virtual void releaseStorage() {}
    const Object* countedOn() const { return const_cast<Object*>(this)->countedOn(); }

private:
    friend class Tracker;
    Tracker* m_tracker;
    std::atomic<uint32_t> m_refs{1};
    uint32_t m_serial = 0;
    Kind m_kind;
};

struct BufferDesc {
    uint32_t length;
    uint32_t usage;
    Pool pool;
    Format format; // index buffers: Index16 or Index32
};

// A vertex or index buffer. Locks cover the whole buffer; a buffer locked
// twice without an unlock is a rule violation, and so is unlocking one that
// is not locked.
class Buffer : public Object {
public:
    Result lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    Result unlock();
    Result getDesc(BufferDesc* desc) const;
    bool isLocked() const { return m_locked; }
    const uint8_t* bytes() const { return m_bytes.data(); }
    uint32_t length() const { return m_desc.length; }
    const BufferDesc& desc() const { return m_desc; }
    // The flags of the last lock.
    uint32_t lastLockFlags() const { return m_lastLockFlags; }
    // Counts the unlocks: a device that keeps a copy elsewhere (a GPU's)
    // refreshes it when this moves.
    uint32_t generation() const { return m_generation; }
    bool inDefaultPool() const override { return m_desc.pool == Pool::Default; }

protected:
    Buffer(Tracker* tracker, Kind kind, const BufferDesc& desc);
    void releaseStorage() override { std::vector<uint8_t>().swap(m_bytes); }

private:
    friend class Tracker;
    BufferDesc m_desc;
    std::vector<uint8_t> m_bytes;
    uint32_t m_lastLockFlags = 0;
    uint32_t m_generation = 0;
    bool m_locked = false;
};

class VertexBuffer : public Buffer {
public:
    VertexBuffer(Tracker* tracker, const BufferDesc& desc) : Buffer(tracker, Kind::VertexBuffer, desc) {}
};
class IndexBuffer : public Buffer {
public:
    IndexBuffer(Tracker* tracker, const BufferDesc& desc) : Buffer(tracker, Kind::IndexBuffer, desc) {}
    uint32_t indexBytes() const { return desc().format == Format::Index32 ? 4 : 2; }
};

class VertexDeclaration : public Object {
public:
    VertexDeclaration(Tracker* tracker, const VertexElement* elements, uint32_t count)
        : Object(tracker, Kind::Declaration), m_elements(elements, elements + count)
    {
    }
    const std::vector<VertexElement>& elements() const { return m_elements; }

private:
    std::vector<VertexElement> m_elements;
};

// A program object: its bytes are kept, nothing runs them.
class Shader : public Object {
public:
    Shader(Tracker* tracker, Kind kind, const uint8_t* code, uint32_t size)
        : Object(tracker, kind), m_code(code, code + size)
    {
    }
    const std::vector<uint8_t>& code() const { return m_code; }

private:
    void releaseStorage() override { std::vector<uint8_t>().swap(m_code); }

    std::vector<uint8_t> m_code;
};

struct SurfaceDesc {
    Format format;
    ResourceType type;
    uint32_t usage;
    Pool pool;
    uint32_t width, height;
    uint32_t depth = 1; // slices of a volume level
};

class Texture;

// Pixels in rows of width x formatBytes. A surface of a texture counts its
// references on the texture.
class Surface : public Object {
public:
    Surface(Tracker* tracker, const SurfaceDesc& desc, Texture* container);
    Result getDesc(SurfaceDesc* desc) const;
    const SurfaceDesc& desc() const { return m_desc; }
    Texture* container() const { return m_container; }
    uint8_t* pixels() { return m_pixels.get(); }
    const uint8_t* pixels() const { return m_pixels.get(); }
    uint32_t pitch() const { return rowPitch(m_desc.format, m_desc.width); }
    // Bytes of the storage (every slice of a volume level).
    size_t byteCount() const { return m_byteCount; }
    // The pixel at (x, y) as 32 bits (formats of 4 bytes; 0 otherwise).
    uint32_t pixel32(uint32_t x, uint32_t y) const;
    bool inDefaultPool() const override { return !m_container && m_desc.pool == Pool::Default; }

    // A system-memory plain surface, for the CPU: its pixels and row pitch
    // until unlockRect (kLockReadOnly is accepted). Any other surface, or a
    // second lock, is refused.
    Result lockRect(void** bits, uint32_t* pitch, uint32_t flags);
    Result unlockRect();
    bool isLocked() const { return m_locked; }

private:
    SurfaceDesc m_desc;
    bool m_locked = false;
    Object* countedOn() override;
    friend class Texture;
    void releaseStorage() override
    {
        m_pixels.reset();
        m_byteCount = 0;
    }
    struct FreeBytes {
        void operator()(uint8_t* bytes) const { free(bytes); }
    };

    Texture* m_container;
    // Zeroed pages from the system: a large target costs nothing until it
    // is written (tests make many).
    std::unique_ptr<uint8_t[], FreeBytes> m_pixels;
    size_t m_byteCount = 0;
};

// A 2D texture (one face), a cube texture (six) or a volume texture (one
// face of `depth` slices), each face a chain of levels halving down to
// 1 x 1 (x 1) (or `levels` of them).
class Texture : public Object {
public:
    Texture(Tracker* tracker, ResourceType type, uint32_t width, uint32_t height, uint32_t levels,
            uint32_t usage, Format format, Pool pool, uint32_t depth = 1);
    ~Texture() override;
    ResourceType type() const { return m_type; }
    uint32_t levelCount() const { return m_levels; }
    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    uint32_t depth() const { return m_depth; }
    uint32_t usage() const { return m_usage; }
    Pool pool() const { return m_pool; }
    Format format() const { return m_format; }
    // A new reference to the surface (counted on the texture); InvalidCall
    // for a level or face out of range, or a face of a 2D texture.
    Result getSurfaceLevel(uint32_t level, Surface** out);
    Result getCubeMapSurface(uint32_t face, uint32_t level, Surface** out);
    Result getLevelDesc(uint32_t level, SurfaceDesc* desc) const;
    // The surface without a reference (tests and the device).
    Surface* surface(uint32_t face, uint32_t level) const;
    bool inDefaultPool() const override { return m_pool == Pool::Default; }

    // Level 0 of a 2D texture, for the CPU: its texels and row pitch until
    // unlockRect. A second lock, a lock of another level, of a render or
    // depth target, or of a default-pool texture that is not dynamic is
    // refused. With automatic mips the lower levels follow at the unlock.
    Result lockRect(uint32_t level, void** bits, uint32_t* pitch);
    Result unlockRect(uint32_t level);
    bool isLocked() const { return m_locked; }
    // Levels below `from` of every face, each the 2 x 2 (x 2) box average of
    // the one above, for formats of 8-bit channels (others keep theirs).
    void generateMipSubLevels(uint32_t from = 0);
    // Moves at each unlock and mip generation; touch() moves it after the
    // texels were written through surface() instead. A device that keeps a
    // copy elsewhere (a GPU's) refreshes it when this moves.
    uint32_t generation() const { return m_generation; }
    void touch() { ++m_generation; }

private:
    void releaseStorage() override
    {
        for (Surface* surface : m_surfaces)
            surface->releaseStorage();
    }

    ResourceType m_type;
    uint32_t m_width, m_height, m_levels, m_usage;
    uint32_t m_depth;
    Format m_format;
    Pool m_pool;
    bool m_locked = false;
    uint32_t m_generation = 0;
    std::vector<Surface*> m_surfaces; // face-major
};

} // namespace plat::gfx
