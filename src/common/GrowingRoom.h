#pragma once
// Room for a list's kept values, mapped from the system and grown in place: it is never copied into a fresh room
// twice its size, and a room of megabytes lies in huge pages. A fresh page's first touch is what a long list's first
// reading costs most beside its statement: measured here, touching 12 MB of fresh pages took 100-130 ms in small pages
// and 10-45 ms in huge ones, and 12 MB grown byte by byte 180-260 ms as a string that doubles. What it holds is
// addressed by place, not by pointer: the room may move as it grows.

#include <algorithm>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include <sys/mman.h>

template <typename T>
class GrowingRoom {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    GrowingRoom() = default;
    GrowingRoom(const GrowingRoom &other) { std::copy_n(other.data(), other.size(), extend(other.size())); }
    GrowingRoom(GrowingRoom &&other) noexcept { swap(other); }
    GrowingRoom &operator=(GrowingRoom &&other) noexcept
    {
        swap(other);
        return *this;
    }
    ~GrowingRoom()
    {
        if (m_data)
            munmap(m_data, m_capacity * sizeof(T));
    }
    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }
    void clear() { m_size = 0; }
    const T *data() const { return m_data; }
    const T &operator[](size_t i) const { return m_data[i]; }
    // Room for n more elements at the end, to be written; shrinkTo gives back what was not written.
    T *extend(size_t n)
    {
        if (m_size + n > m_capacity)
            grow(std::max(m_size + n, 2 * m_capacity) * sizeof(T));
        m_size += n;
        return m_data + m_size - n;
    }
    void shrinkTo(const T *end) { m_size = size_t(end - m_data); }

private:
    void grow(size_t bytes)
    {
        constexpr size_t kStep = size_t(64) << 10;
        constexpr size_t kHugePage = size_t(2) << 20;
        bytes = (bytes + kStep - 1) / kStep * kStep;
        void *room = m_data ? mremap(m_data, m_capacity * sizeof(T), bytes, MREMAP_MAYMOVE)
                            : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (room == MAP_FAILED)
            throw std::bad_alloc();
        if (bytes >= kHugePage)
            madvise(room, bytes, MADV_HUGEPAGE);
        m_data = static_cast<T *>(room);
        m_capacity = bytes / sizeof(T);
    }
    void swap(GrowingRoom &other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }
    T *m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};
