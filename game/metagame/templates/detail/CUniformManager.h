#pragma once
// The base of the two managers of fixed uniform sets loaded from default
// data (the default kits, the umpires' kits): N uniform appearances in one
// block made with the manager, N fixed for its life. The keyed record is
// "count" (one byte) and "data" (the uniform layout's header, then the N
// entries).
#include "game/characters/CCricketUniformVisualConfig.h"

#include <cstdint>

class CDataBuffer;
class paKeyedBlob;

class CUniformManager {
public:
    virtual ~CUniformManager();
    CUniformManager(const CUniformManager&) = delete;
    CUniformManager& operator=(const CUniformManager&) = delete;

    int32_t getCount() const { return m_count; }
    // Every entry back to a new manager's.
    void reset();
    // index 0 to N - 1 (fatal otherwise).
    CCricketUniformVisualConfig& get(int32_t index);

    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // Reads min("count", N) entries, each upgraded and marked current; the
    // entries after them keep their values and are marked current. No
    // "data" reads as a count of 0. False when a stored field or the
    // entries lie outside their room.
    virtual bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);

protected:
    explicit CUniformManager(int32_t count);
    // "count" and "data" with room for count entries.
    static void addManagerLayout(paKeyedBlob* blob, int32_t count);

private:
    CCricketUniformVisualConfig* m_configs; // lifetime: the manager's own block, freed with it
    int32_t m_count;
};
