#pragma once
// Objects made from one blob: a typed blob manager creates the object, reads
// its blob and hands it the bytes, which stay valid until the object is
// destroyed.
#include "engine/asset/base/CIAsset.h"
#include "engine/core/text/paString.h"

#include <cstdint>

class CIBlob : public CIAsset {
public:
    // Destroys the object and frees its memory.
    virtual void destroy() = 0;
    // Called once with the loaded bytes.
    virtual void initialiseFromBlob(void* buffer, uint32_t size) = 0;
    // Asked first: an object whose format the bytes break answers false
    // (and logs why); its load then fails as a cancelled one and the object
    // never reports loaded.
    virtual bool acceptBlob(const void* buffer, uint32_t size)
    {
        (void)buffer;
        (void)size;
        return true;
    }

protected:
    ~CIBlob() = default;
};
PA_LUA_CLASS(CIBlob, g_CIBlobClassInfo);

// The plain blob object: it keeps the bytes' address and its name.
class paBlobHolder final : public CIBlob {
public:
    static paBlobHolder* create(const paString& name);

    bool isLoaded() override { return data != nullptr; }
    const char* getName() override { return name.c_str(); }
    void destroy() override;
    void initialiseFromBlob(void* buffer, uint32_t size) override;

    void* data = nullptr;
    uint32_t size = 0;
    paString name;

private:
    explicit paBlobHolder(const paString& name) : name(name) {}
    ~paBlobHolder() = default;
};
