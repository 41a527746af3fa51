// The wrappers of GDI objects.
#include "ZebSaveBmp/platform/mfc.h"

IMPLEMENT_DYNAMIC(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CBitmap, CGdiObject)

CGdiObject::CGdiObject() : m_hObject(NULL)
{
}

CGdiObject::~CGdiObject()
{
    // Whatever is still held dies with the wrapper; a caller that needs the handle longer must
    // Detach it first.
    DeleteObject();
}

CGdiObject::operator HGDIOBJ() const
{
    return m_hObject;
}

HGDIOBJ CGdiObject::GetSafeHandle() const
{
    return m_hObject;
}

BOOL CGdiObject::Attach(HGDIOBJ hObject)
{
    // Replacing a held handle would lose it for good.
    if (!hObject || m_hObject)
    {
        return FALSE;
    }
    m_hObject = hObject;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach()
{
    HGDIOBJ h = m_hObject;
    m_hObject = NULL;
    return h;
}

BOOL CGdiObject::DeleteObject()
{
    if (!m_hObject)
    {
        return FALSE;
    }
    // Detach empties the wrapper before the system call, so even a failed deletion leaves no
    // handle here and a second call returns FALSE.
    return ::DeleteObject(Detach());
}

CBitmap::CBitmap() = default;

CBitmap::~CBitmap() = default;

CBitmap::operator HBITMAP() const
{
    return static_cast<HBITMAP>(m_hObject);
}

BOOL CBitmap::CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitcount,
                           const void* lpBits)
{
    // Attach would refuse as well, but only after a new bitmap existed that nothing owned, so the
    // test comes before creation.
    if (m_hObject)
    {
        return FALSE;
    }
    // A failed creation yields NULL, which Attach turns into FALSE.
    return Attach(::CreateBitmap(nWidth, nHeight, nPlanes, nBitcount, lpBits));
}

BOOL CBitmap::CreateCompatibleBitmap(HDC hdc, int nWidth, int nHeight)
{
    if (m_hObject)
    {
        return FALSE;
    }
    return Attach(::CreateCompatibleBitmap(hdc, nWidth, nHeight));
}

int CBitmap::GetBitmap(BITMAP* pBitMap) const
{
    return ::GetObjectA(m_hObject, int(sizeof(BITMAP)), pBitMap);
}
