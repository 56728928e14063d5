#pragma once
// Scratch areas of the animation network jobs: one block bump-allocated in
// 16-byte steps with no frees, emptied as a whole. The program's main area
// (262,144 bytes) is made after the job manager and freed at shutdown; every
// group kick fills it and every synchronisation empties it, so at most one
// kick may be outstanding. Pose queries take a small area of their own and
// never reset the main one under jobs in flight.
//
// Only the fill offset is changed by more than one thread, through an
// interlocked compare-and-exchange.
#include <cstdint>

constexpr int32_t kAnimationScratchBytes = 262144;
constexpr int32_t kAnimationScratchAlignment = 128;

class paAnimationScratch {
public:
    paAnimationScratch() = default;
    ~paAnimationScratch() { free(); }
    paAnimationScratch(const paAnimationScratch&) = delete;
    paAnimationScratch& operator=(const paAnimationScratch&) = delete;

    // A 128-byte aligned block of size bytes (a second call keeps the first);
    // false without memory.
    bool create(int32_t size);
    void free();
    // bytes rounded up to 16 from the fill offset; null (nothing taken) when
    // the area has no room or does not exist.
    void* alloc(int32_t bytes);
    void reset();

    bool exists() const { return m_base != nullptr; }
    int32_t size() const { return m_size; }
    int32_t used() const;
    uint8_t* base() const { return m_base; }

private:
    uint8_t* m_base = nullptr;
    int32_t m_size = 0;
    volatile int32_t m_offset = 0;
};

// The program's main area: made and freed by the application.
paAnimationScratch& getAnimationScratch();
bool createAnimationScratch(int32_t size);
void* allocAnimationScratch(int32_t bytes);
void resetAnimationScratch();
void freeAnimationScratch();
