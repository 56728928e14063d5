#pragma once
// A growable array of plain records: {data, capacity, count, growBy}.
// growBy > 0 adds that many elements when full, a negative step doubles the
// capacity (0 becomes 1), and 0 makes the array fixed, so inserting into a
// full fixed array yields null. Storage is 16-byte aligned from the global heap.
//
// Elements are raw bytes moved with memmove: insertAt hands back an element
// whose contents are not initialised (the caller writes it, with placement
// new for a type such as paString), and removal does not destroy anything.
#include <cstdint>

// The untyped array; the template below only fixes the element size.
class paGrowArrayBase {
public:
    paGrowArrayBase(const paGrowArrayBase&) = delete;
    paGrowArrayBase& operator=(const paGrowArrayBase&) = delete;

    int32_t getCount() const { return m_count; }
    int32_t getCapacity() const { return m_capacity; }
    int32_t getGrowBy() const { return m_growBy; }
    void setGrowBy(int32_t growBy) { m_growBy = growBy; }
    // Forgets the elements; the storage stays.
    void clear() { m_count = 0; }

protected:
    explicit paGrowArrayBase(int32_t growBy) : m_growBy(growBy) {}
    ~paGrowArrayBase();

    bool setCapacityBytes(int32_t capacity, int32_t elementSize);
    void* insertAtBytes(int32_t index, int32_t elementSize);
    void removeAtBytes(int32_t index, int32_t elementSize);

    void* m_data = nullptr;
    int32_t m_capacity = 0;
    int32_t m_count = 0;
    int32_t m_growBy;
};

template <class T>
class paGrowArray : public paGrowArrayBase {
public:
    explicit paGrowArray(int32_t growBy = -1, int32_t initialCapacity = 0) : paGrowArrayBase(growBy)
    {
        if (initialCapacity > 0)
            setCapacity(initialCapacity);
    }

    // n > 0: reallocates to exactly n elements, keeping the first ones;
    // n <= 0 only sets the capacity. False when the allocation fails.
    bool setCapacity(int32_t n) { return setCapacityBytes(n, int32_t(sizeof(T))); }
    // Opens an element at index (0..count), moving later ones up; null when a
    // full array cannot grow.
    T* insertAt(int32_t index) { return static_cast<T*>(insertAtBytes(index, int32_t(sizeof(T)))); }
    T* pushBack() { return insertAt(m_count); }
    // Closes the element at index, moving later ones down.
    void removeAt(int32_t index) { removeAtBytes(index, int32_t(sizeof(T))); }

    T* getData() const { return static_cast<T*>(m_data); }
    T& operator[](int32_t index) const { return getData()[index]; }
    T* begin() const { return getData(); }
    T* end() const { return getData() + m_count; }
};
