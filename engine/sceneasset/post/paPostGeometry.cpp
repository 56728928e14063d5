/*
 * Builds the vertex data for tiled and strip-based post-processing draws and wraps it in engine
 * objects. The build functions write interleaved 16-bit values straight into caller-supplied
 * arrays, and makeSet provides those arrays by creating a segment set with two streams and handing
 * out their local memory. createScreenTiles and createQuads join the two steps, so the vertex
 * count they request must match what the builders write. createPostInstance then turns a finished
 * set into something that can be drawn. Failures come back as null, with partly built objects
 * deleted.
 */
#include "engine/sceneasset/post/paPostGeometry.h"

#include "engine/scene/drawables/PPrimitive.h"
#include "engine/scene/drawables/PRenderDataSource.h"
#include "engine/scene/drawables/PRenderStream.h"
#include "engine/scene/drawables/PRenderStreamInstance.h"
#include "engine/scene/drawables/PSegmentSet.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PUniqueName.h"
#include "engine/scene/render/PDataBlock.h"
#include "engine/scene/render/PRenderType.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/scene/types/PDataType.h"

#include <cstring>

uint32_t nextPowerOfTwo(uint32_t value)
{
    // Above 2^31 the shift would push p to 0 and the loop below would never end, so such values
    // are turned away first.
    if (value == 0 || value > 0x80000000u)
        return 0;
    uint32_t p = 1;
    // For 20, p goes 1, 2, 4, 8, 16, 32 and stops; a value that is already a power of two is
    // returned unchanged.
    while (p < value)
        p <<= 1;
    return p;
}

int16_t normalisedShort(float f)
{
    // The negated comparison also catches NaN, which fails every ordered comparison; f != f then
    // singles it out and makes it 0, where the integer cast would be undefined.
    if (!(f > -1.0f))
        f = f != f ? 0.0f : -1.0f;
    if (f > 1.0f)
        f = 1.0f;
    // The two scales use the full 16-bit range without overflow: 1 gives 32767 and -1 gives
    // -32768. The cast truncates toward zero, so 0.5 gives 16383.
    return int16_t(f >= 0 ? f * 32767.0f : f * 32768.0f);
}

// The arrays need room for 12 position values and 24 texture values per tile.
void buildScreenTileVertices(int32_t tilesX, int32_t tilesY, int32_t orientation, int16_t* positions,
                             int16_t* texCoords)
{
    // Only the position's y changes sign; the texture coordinates stay as they are. The flip also
    // reverses the winding of the triangles.
    const float s = orientation == 1 ? -1.0f : 1.0f;
    for (int32_t i = 0; i < tilesX; ++i) {
        for (int32_t j = 0; j < tilesY; ++j) {
            // A tile's right edge is computed just as its neighbour's left edge is, so the shared
            // vertices match exactly and no gaps open between tiles.
            const float uL = float(i) / float(tilesX), uR = float(i + 1) / float(tilesX);
            const float vB = float(j) / float(tilesY), vT = float(j + 1) / float(tilesY);
            // All six vertices carry the same centre, so it stays constant across the tile. With
            // 40 columns, column 0 spans u from 0 to 0.025 and has its centre at 0.0125.
            const float uc = (float(i) + 0.5f) / float(tilesX), vc = (float(j) + 0.5f) / float(tilesY);
            const float corners[kVerticesPerTile][2] = {{uL, vB}, {uR, vB}, {uL, vT}, {uL, vT}, {uR, vB}, {uR, vT}};
            for (const auto& corner : corners) {
                *positions++ = normalisedShort(2 * corner[0] - 1);
                *positions++ = normalisedShort(s * (2 * corner[1] - 1));
                *texCoords++ = normalisedShort(corner[0]);
                *texCoords++ = normalisedShort(corner[1]);
                *texCoords++ = normalisedShort(uc);
                *texCoords++ = normalisedShort(vc);
            }
        }
    }
}

void buildQuadVertices(int32_t count, int16_t* positions, int16_t* corners)
{
    static const int16_t kCorners[kVerticesPerTile][2] = {{0, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 0}, {1, 1}};
    for (int32_t i = 0; i < count; ++i) {
        // The strips split the width from -1 to 1 evenly and span the full height: of 16 strips,
        // strip 3 runs from -0.625 to -0.5.
        const float left = 2.0f * float(i) / float(count) - 1, right = 2.0f * float(i + 1) / float(count) - 1;
        for (const auto& c : kCorners) {
            *positions++ = normalisedShort(c[0] ? right : left);
            *positions++ = normalisedShort(c[1] ? 1.0f : -1.0f);
            *corners++ = c[0];
            *corners++ = c[1];
            *corners++ = int16_t(i);
            *corners++ = 0;
        }
    }
}

namespace {

// A set of two 16-bit streams (positions, then four values a vertex).
PSegmentSet* makeSet(PDatabase* database, const char* base, uint32_t vertices, PResult* status,
                     int16_t** positions, int16_t** second)
{
    // The order and widths here are what the builders rely on: two shorts per vertex in stream 0
    // and four in stream 1.
    const PStreamTypeIdLayout streams[2] = {{PDataType::findByName("short2"), PRenderType::find("ScreenVertex")},
                                          {PDataType::findByName("short4"), PRenderType::find("ST")}};
    const PUniqueName id(database, base);
    PSegmentSet* set = createSegmentSetWithSource(database, id.getText(), vertices, 0, 12, PPrimitive::kTriangles, 2,
                                                  streams, status);
    if (!set)
        return nullptr;
    PRenderDataSource* source = set->getSegment(0);
    *positions = static_cast<int16_t*>(source->getStream(0)->getDataBlock()->getLocalData());
    *second = static_cast<int16_t*>(source->getStream(1)->getDataBlock()->getLocalData());
    // Without local memory there is nothing to fill, so the set is deleted here and the caller
    // gets null rather than a set with unwritten vertices.
    if (!*positions || !*second) {
        if (status)
            *status = kPNotInitialised;
        delete set;
        return nullptr;
    }
    return set;
}

} // namespace

PSegmentSet* createScreenTiles(PDatabase* database, int32_t tilesX, int32_t tilesY, int32_t orientation,
                               PResult* status)
{
    int16_t* positions = nullptr;
    int16_t* texCoords = nullptr;
    // 20 x 20 tiles make 2400 vertices.
    const uint32_t vertices = uint32_t(tilesX) * uint32_t(tilesY) * kVerticesPerTile;
    PSegmentSet* set = makeSet(database, "screenTile", vertices, status, &positions, &texCoords);
    if (set)
        buildScreenTileVertices(tilesX, tilesY, orientation, positions, texCoords);
    return set;
}

PSegmentSet* createQuads(PDatabase* database, int32_t count, PResult* status)
{
    int16_t* positions = nullptr;
    int16_t* corners = nullptr;
    PSegmentSet* set = makeSet(database, "quads", uint32_t(count) * kVerticesPerTile, status, &positions, &corners);
    if (set)
        buildQuadVertices(count, positions, corners);
    return set;
}

PRenderStreamInstance* createPostInstance(PDatabase* database, PSegmentSet* set)
{
    PRenderDataSource* source = set ? set->getSegment(0) : nullptr;
    if (!source)
        return nullptr;
    const PUniqueName id(database, "post");
    PRenderStreamInstance* instance = database->createRenderStreamInstance(id.getText());
    if (!instance)
        return nullptr;
    // The same source supplies both the vertices and the indices. If either step fails, only the
    // instance is deleted; the set remains the caller's.
    if (instance->addStream(source) != kPOk || instance->setIndexHolder(source) != kPOk) {
        delete instance;
        return nullptr;
    }
    return instance;
}
