// A thread-safe table of objects behind opaque handles.
//
// A handle encodes a table tag, a slot index and the slot's generation, so a
// stale handle (slot reused since), a handle of another table (other tag) or a
// made-up value is recognised and refused; no handle is ever a pointer that
// could be dereferenced.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zeb::platform
{

template <class T> class HandleTable
{
  public:
    // tag: 1..254, different for every table in the process.
    explicit HandleTable(unsigned tag) : m_tag(tag)
    {
    }

    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    // Stores the object and returns its handle value (never 0).
    uintptr_t Insert(std::shared_ptr<T> object)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t index;
        if (!m_free.empty())
        {
            index = m_free.back();
            m_free.pop_back();
        }
        else
        {
            index = m_slots.size();
            m_slots.emplace_back();
        }
        Slot& slot = m_slots[index];
        slot.object = std::move(object);
        ++m_live;
        return Encode(index, slot.generation);
    }

    // Runs fn(T&) under the table's lock when the handle is live; returns false
    // for a handle that does not name a live object of this table. Keep fn
    // short and never take another table's lock inside it.
    template <class Fn> bool With(uintptr_t handle, Fn&& fn)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        T* object = Find(handle);
        if (!object)
        {
            return false;
        }
        fn(*object);
        return true;
    }

    // The live object behind the handle, kept alive for the caller even if
    // another thread removes it meanwhile; NULL for a handle that is not live.
    std::shared_ptr<T> Get(uintptr_t handle)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t index;
        return Decode(handle, &index) ? m_slots[index].object : nullptr;
    }

    // Takes the object out; its handle is dead from now on. NULL when the
    // handle is not live.
    std::shared_ptr<T> Remove(uintptr_t handle)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t index;
        if (!Decode(handle, &index))
        {
            return nullptr;
        }
        Slot& slot = m_slots[index];
        std::shared_ptr<T> object = std::move(slot.object);
        slot.generation = (slot.generation + 1) & kGenerationMask;
        if (slot.generation == 0)
        {
            slot.generation = 1;
        }
        m_free.push_back(index);
        --m_live;
        return object;
    }

    // Runs fn(T&) for every live object under the table's lock.
    template <class Fn> void ForEach(Fn&& fn)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Slot& slot : m_slots)
        {
            if (slot.object)
            {
                fn(*slot.object);
            }
        }
    }

    size_t Live()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_live;
    }

    bool Owns(uintptr_t handle) const
    {
        return (handle >> kTagShift) == m_tag;
    }

  private:
    static constexpr unsigned kIndexBits = 24;
    static constexpr unsigned kGenerationBits = 20;
    static constexpr unsigned kTagShift = kIndexBits + kGenerationBits;
    static constexpr uint32_t kGenerationMask = (1u << kGenerationBits) - 1;

    struct Slot
    {
        std::shared_ptr<T> object;
        uint32_t generation = 1;
    };

    uintptr_t Encode(size_t index, uint32_t generation) const
    {
        return (uintptr_t(m_tag) << kTagShift) | (uintptr_t(generation) << kIndexBits) | index;
    }

    bool Decode(uintptr_t handle, size_t* pIndex) const
    {
        if ((handle >> kTagShift) != m_tag)
        {
            return false;
        }
        size_t index = handle & ((uintptr_t(1) << kIndexBits) - 1);
        uint32_t generation = uint32_t(handle >> kIndexBits) & kGenerationMask;
        if (index >= m_slots.size() || !m_slots[index].object ||
            m_slots[index].generation != generation)
        {
            return false;
        }
        *pIndex = index;
        return true;
    }

    T* Find(uintptr_t handle)
    {
        size_t index;
        return Decode(handle, &index) ? m_slots[index].object.get() : nullptr;
    }

    const unsigned m_tag;
    std::mutex m_mutex;
    std::vector<Slot> m_slots;
    std::vector<size_t> m_free;
    size_t m_live = 0;
};

template <class H> uintptr_t HandleValue(H handle)
{
    return reinterpret_cast<uintptr_t>(handle);
}

template <class H> H MakeHandle(uintptr_t value)
{
    return reinterpret_cast<H>(value);
}

} // namespace zeb::platform
