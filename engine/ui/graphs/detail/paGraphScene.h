#pragma once
// What each graph renderer draws through: a small scene of its own (a
// database named "<name>_database" with a root node and the full-screen
// orthographic camera), a one-pass instance "<name>_shader" of the
// library's textured screen shader, a vertex batch "<name>_immediate" and
// the texture it samples. Geometry is built first as a list of batches in
// normalised device coordinates, then handed to the vertex batch in one
// draw scope.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CTexture2;
class PCameraNode;
class PRenderInterface;
class PShaderInstance;
class paImmediateRenderInstance;
class paTextureManager;

struct paGraphVertex {
    float x, y; // normalised device coordinates
    float u, v;
    float colour[4];
};

// Batches of one draw, their vertices one after another.
class paGraphGeometry {
public:
    struct Batch {
        int32_t kind; // paImmediateRenderInstance::Kind
        uint32_t first;
        uint32_t count;
    };
    void clear()
    {
        vertices.clear();
        batches.clear();
    }
    // Starts a batch; the vertices added until the next one belong to it.
    void begin(int32_t kind) { batches.push_back({kind, uint32_t(vertices.size()), 0}); }
    void add(float x, float y, float u, float v, const float colour[4])
    {
        vertices.push_back({x, y, u, v, {colour[0], colour[1], colour[2], colour[3]}});
        ++batches.back().count;
    }

    std::vector<paGraphVertex> vertices;
    std::vector<Batch> batches;
};

class paGraphScene {
public:
    enum class Failure { None, DatabaseExists, NoBatch };

    paGraphScene();
    ~paGraphScene();
    paGraphScene(const paGraphScene&) = delete;
    paGraphScene& operator=(const paGraphScene&) = delete;

    // Builds everything under the name; on failure nothing is kept. A
    // shader instance that cannot be made leaves the scene without one, so
    // it draws nothing.
    Failure build(PRenderInterface* renderInterface, paTextureManager* textures, const char* name, uint32_t capacity,
                  const char* textureName);
    // The texture, the batch and the database go; a second call does nothing.
    void release();
    bool isBuilt() const { return m_database != 0; }

    // Depth test off, no culling, the texture bound; then each batch of the
    // geometry goes to the vertex batch inside one draw scope. A batch the
    // frame's room cannot take is refused whole by the vertex batch.
    void draw(PRenderInterface* renderInterface, const paGraphGeometry& geometry);

    paImmediateRenderInstance* immediate() const { return m_immediate.get(); }
    PCameraNode* camera() const { return m_camera; }
    PShaderInstance* shaderInstance() const { return m_shader; }
    CTexture2* texture() const { return m_texture; }

private:
    uint32_t m_database = 0;
    PCameraNode* m_camera = nullptr;     // lifetime: an object of m_database
    PShaderInstance* m_shader = nullptr; // lifetime: an object of m_database
    std::unique_ptr<paImmediateRenderInstance> m_immediate;
    CTexture2* m_texture = nullptr; // lifetime: one counted reference of ours, given back by release
};

// The names a renderer's scene objects take.
std::string graphSceneName(const char* name, const char* suffix);
