/*
 * Answers run-time type questions from linked class records: IsKindOf takes the object's record
 * from GetRuntimeClass and follows the base links up from it. CObject's own record has no base
 * getter, which ends that walk. A separate hook lets tests make array allocations fail.
 */
#include "ZebSaveBmp/platform/mfc.h"
#if ZEB_HAS_STANDIN
#include "ZebSaveBmp/platform/testing.h"
#endif

CRuntimeClass CObject::classCObject = {
    "CObject", int(sizeof(CObject)), 0xFFFF, nullptr, nullptr, nullptr, nullptr};

CRuntimeClass* CObject::GetThisClass()
{
    return &CObject::classCObject;
}

CRuntimeClass* CObject::GetRuntimeClass() const
{
    return &CObject::classCObject;
}

void CObject::Serialize(CArchive&)
{
}

void CObject::AssertValid() const
{
}

void CObject::Dump(CDumpContext&) const
{
}

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const
{
    return GetRuntimeClass()->IsDerivedFrom(pClass);
}

BOOL CObject::IsSerializable() const
{
    return GetRuntimeClass()->m_wSchema != 0xFFFF ? TRUE : FALSE;
}

CObject* CRuntimeClass::CreateObject()
{
    return m_pfnCreateObject ? m_pfnCreateObject() : nullptr;
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const
{
    // Records are compared by address, not by name, and the walk starts at this one, so a class
    // counts as derived from itself; NULL matches nothing and gives FALSE.
    for (const CRuntimeClass* p = this; p;
         p = p->m_pfnGetBaseClass ? p->m_pfnGetBaseClass() : nullptr)
    {
        if (p == pBaseClass)
        {
            return TRUE;
        }
    }
    return FALSE;
}

namespace zeb
{

// Only the stand-in can be told to refuse; the system's allocation reports
// lack of memory itself.
bool AllocationRefused()
{
#if ZEB_HAS_STANDIN
    return zeb::testing::ShouldFail(zeb::testing::Fault::ArrayNew, nullptr);
#else
    return false;
#endif
}

} // namespace zeb
