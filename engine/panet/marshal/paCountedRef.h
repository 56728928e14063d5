#pragma once
// A counted reference to a request or a message: taking one calls the
// object's hold, letting it go calls drop (which destroys the object with its
// last holder). T offers hold() and drop().
#include <utility>

template <class T>
class paCountedRef {
public:
    paCountedRef() = default;
    explicit paCountedRef(T* object) : m_object(object)
    {
        if (m_object)
            m_object->hold();
    }
    paCountedRef(const paCountedRef& other) : paCountedRef(other.m_object) {}
    paCountedRef(paCountedRef&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    paCountedRef& operator=(const paCountedRef& other)
    {
        reset(other.m_object);
        return *this;
    }
    paCountedRef& operator=(paCountedRef&& other) noexcept
    {
        if (this != &other) {
            T* old = std::exchange(m_object, std::exchange(other.m_object, nullptr));
            if (old)
                old->drop();
        }
        return *this;
    }
    ~paCountedRef() { reset(nullptr); }

    // Holds the new object (first, so resetting to the held object is safe)
    // and lets the old one go.
    void reset(T* object)
    {
        if (object)
            object->hold();
        T* old = std::exchange(m_object, object);
        if (old)
            old->drop();
    }
    void release() { reset(nullptr); }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};
