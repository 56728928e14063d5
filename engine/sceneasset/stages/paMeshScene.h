#pragma once
// A scene database of a stage's own that holds one mesh it draws: the
// vertex data "vbo" (its streams interleaved) behind the data source
// "vboSource", the 16-bit index data "ibo", and the render instance "ri",
// which draws vbo through ibo, in the render node "rn" under the root
// "root". Every object goes with the database.
#include <cstdint>

class PDataBlock;
class PRenderDataSource;
class PRenderIndexSource;
class PRenderStreamInstance;
class PRootNode;
class PShaderInstance;
class PVisibleRenderNode;

struct paMeshScene {
    // One vertex stream: its data type and render type by name ("float3",
    // "Vertex") and the id of its stream object.
    struct Stream {
        const char* dataType;
        const char* renderType;
        const char* id;
    };

    // Creates the database; false, with nothing made, when the name is
    // taken (the database is someone else's) or it cannot be made.
    bool create(const char* name);
    // The mesh in the database: false when a part could not be made (the
    // parts left unset). The vertex data starts zeroed; the index data's
    // local buffer is the caller's to fill.
    bool makeMesh(const Stream* streams, uint32_t streamCount, uint32_t vertexCount, uint32_t indexCount,
                  int32_t primitive);
    // "ri" draws with the shader instance, its streams bound to the
    // group's, prepared.
    void bindShader(PShaderInstance* shader);
    // Destroys the database and forgets its objects.
    void destroy();

    uint32_t database = 0;
    PRootNode* root = nullptr;                 // lifetime: an object of database
    PVisibleRenderNode* renderNode = nullptr;  // lifetime: an object of database
    PRenderStreamInstance* instance = nullptr; // lifetime: an object of database
    PRenderDataSource* source = nullptr;       // lifetime: an object of database
    PDataBlock* vbo = nullptr;                 // lifetime: an object of database
    PRenderIndexSource* ibo = nullptr;         // lifetime: an object of database
};
