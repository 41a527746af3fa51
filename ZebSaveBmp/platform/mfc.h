// Our MFC replacement: the few classes of the class library that the library
// and its hosts use, with the class library's names and behaviour. It is ours
// on every platform.
#pragma once

#include "ZebSaveBmp/platform/win32.h"

#include <cstddef>
#include <new>

#ifndef ZEB_PLATFORM_API
#define ZEB_PLATFORM_API
#endif

class CObject;
class CArchive;
class CDumpContext;

// The run-time class record of a class derived from CObject.
struct ZEB_PLATFORM_API CRuntimeClass
{
    LPCSTR m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema; // 0xFFFF: not serialisable
    CObject* (*m_pfnCreateObject)();
    CRuntimeClass* (*m_pfnGetBaseClass)();
    CRuntimeClass* m_pNextClass;
    const void* m_pClassInit;

    CObject* CreateObject();
    BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;
};

// Root of the class library's hierarchy. The order of the virtual operations
// is part of the class's binary interface.
class ZEB_PLATFORM_API CObject
{
  public:
    virtual CRuntimeClass* GetRuntimeClass() const;
    virtual ~CObject() = default;
    virtual void Serialize(CArchive& ar);
    virtual void AssertValid() const;
    virtual void Dump(CDumpContext& dc) const;

    BOOL IsKindOf(const CRuntimeClass* pClass) const;
    BOOL IsSerializable() const;

    static CRuntimeClass* GetThisClass();
    static CRuntimeClass classCObject;

  protected:
    CObject() = default;

  private:
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
};

#define RUNTIME_CLASS(class_name) (class_name::GetThisClass())

// Run-time class information without creation by class or serialisation.
#define DECLARE_DYNAMIC(class_name)                                                                \
  public:                                                                                          \
    static CRuntimeClass class##class_name;                                                        \
    static CRuntimeClass* GetThisClass();                                                          \
    virtual CRuntimeClass* GetRuntimeClass() const override;

#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                             \
    static CRuntimeClass* _zeb_GetBaseClass_##class_name()                                         \
    {                                                                                              \
        return RUNTIME_CLASS(base_class_name);                                                     \
    }                                                                                              \
    CRuntimeClass class_name::class##class_name = {                                                \
        #class_name, int(sizeof(class class_name)), 0xFFFF, nullptr,                               \
        &_zeb_GetBaseClass_##class_name, nullptr, nullptr};                                        \
    CRuntimeClass* class_name::GetThisClass()                                                      \
    {                                                                                              \
        return &class_name::class##class_name;                                                     \
    }                                                                                              \
    CRuntimeClass* class_name::GetRuntimeClass() const                                             \
    {                                                                                              \
        return &class_name::class##class_name;                                                     \
    }

namespace zeb
{

// The class library's allocation as the library uses it where it tests for
// NULL: no exception, NULL when memory is short (or when a test injects the
// ArrayNew fault).
ZEB_PLATFORM_API bool AllocationRefused();

template <class T> T* NewArrayNoThrow(size_t nCount)
{
    if (AllocationRefused())
    {
        return nullptr;
    }
    return new (std::nothrow) T[nCount];
}

template <class T, class... Args> T* NewNoThrow(Args&&... args)
{
    if (AllocationRefused())
    {
        return nullptr;
    }
    return new (std::nothrow) T(static_cast<Args&&>(args)...);
}

} // namespace zeb
