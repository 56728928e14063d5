#pragma once
// The geometry post-processing passes draw with: screen tiles of 32 x 24
// pixels (two triangles each) for passes that run over some tiles only, a
// strip of quads whose vertices carry their strip's index, and the render
// instances over them. Vertex values are 16-bit: positions and tile texture
// coordinates normalised (a positive f stored as f x 32767, a negative one
// as f x 32768), the quads' ids plain integers.
#include "engine/scene/types/PResult.h"

#include <cstdint>

class PDatabase;
class PRenderStreamInstance;
class PSegmentSet;

constexpr int32_t kPostTileWidth = 32;
constexpr int32_t kPostTileHeight = 24;
constexpr int32_t kPostQuadCount = 16;
constexpr int32_t kVerticesPerTile = 6;

inline int32_t postTilesX(int32_t width) { return (width + kPostTileWidth - 1) / kPostTileWidth; }
inline int32_t postTilesY(int32_t height) { return (height + kPostTileHeight - 1) / kPostTileHeight; }

// The smallest power of two not below value; 0 for 0 and for values above
// 2^31, which have none in 32 bits.
uint32_t nextPowerOfTwo(uint32_t value);
// f clamped to [-1, 1], then x 32767 when positive, x 32768 when negative.
int16_t normalisedShort(float f);

// For tilesX x tilesY tiles (i outermost, j inner), six vertices each:
// positions two values a vertex, texture coordinates (u, v, centre u,
// centre v) four; orientation 1 runs y the other way.
void buildScreenTileVertices(int32_t tilesX, int32_t tilesY, int32_t orientation, int16_t* positions,
                             int16_t* texCoords);
// count strips, six vertices each: positions two values a vertex, then
// (corner u, corner v, strip, 0) four.
void buildQuadVertices(int32_t count, int16_t* positions, int16_t* corners);

// Segment sets made in the database under unique ids from "screenTile" and
// "quads", their one source filled as above; null with the failing step's
// status.
PSegmentSet* createScreenTiles(PDatabase* database, int32_t tilesX, int32_t tilesY, int32_t orientation,
                               PResult* status);
PSegmentSet* createQuads(PDatabase* database, int32_t count, PResult* status);
// A render stream instance "post" (made unique) over the set's first source.
PRenderStreamInstance* createPostInstance(PDatabase* database, PSegmentSet* set);
