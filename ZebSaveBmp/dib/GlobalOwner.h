// Ownership of a global memory block on the way to its real owner.
#pragma once

#include "ZebSaveBmp/platform/win32.h"

namespace zeb
{

// Frees the block on destruction unless Release() handed it on.
class GlobalOwner
{
  public:
    explicit GlobalOwner(HGLOBAL h) : m_h(h)
    {
    }
    ~GlobalOwner()
    {
        if (m_h)
        {
            GlobalFree(m_h);
        }
    }
    GlobalOwner(const GlobalOwner&) = delete;
    GlobalOwner& operator=(const GlobalOwner&) = delete;

    HGLOBAL Get() const
    {
        return m_h;
    }
    HGLOBAL Release()
    {
        HGLOBAL h = m_h;
        m_h = NULL;
        return h;
    }

  private:
    HGLOBAL m_h;
};

} // namespace zeb
