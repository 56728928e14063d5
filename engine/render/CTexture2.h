#pragma once
// A texture reference by name, shared by reference count: holders release
// what they took. Until the renderer's textures exist a reference holds no
// pixels, and a size of 0 by 0 means the size is unknown. It is the scene
// library's texture too, whose render-target role a render interface writes
// when it takes the texture as a default target.
#include "engine/core/text/paString.h"
#include "engine/render/paRefCounted.h"
#include "engine/scene/render/PRenderInterface.h"

class CTexture2 : public paRefCounted, public PTexture {
public:
    explicit CTexture2(const paString& name, int32_t width = 0, int32_t height = 0)
        : m_name(name), m_width(width), m_height(height)
    {
    }

    const paString& getName() const { return m_name; }
    int32_t getWidth() const { return m_width; }
    int32_t getHeight() const { return m_height; }

private:
    paString m_name;
    int32_t m_width;
    int32_t m_height;
};
