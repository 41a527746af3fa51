// Our MFC replacement: the few classes of the class library that the library
// and its hosts use, with the class library's names and behaviour. It is ours
// on every platform.
#pragma once

#include "ZebSaveBmp/platform/win32.h"

#include <cstddef>
#include <new>
#include <string>

// On Windows the replacement is a static library that each module links in
// (ZebSaveBmp.dll has its own copy, so a host deploys one file); on the
// stand-in it is part of zebplatform.
#if defined(_WIN32)
#define ZEB_MFC_API
#else
#define ZEB_MFC_API ZEB_PLATFORM_API
#endif

class CObject;
class CArchive;
class CDumpContext;

// The run-time class record of a class derived from CObject.
struct ZEB_MFC_API CRuntimeClass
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
class ZEB_MFC_API CObject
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
        #class_name, int(sizeof(class class_name)),   0xFFFF,                                      \
        nullptr,     &_zeb_GetBaseClass_##class_name, nullptr,                                     \
        nullptr};                                                                                  \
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
ZEB_MFC_API bool AllocationRefused();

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

// ---------------------------------------------------------------- GDI objects

// Holds one GDI object handle or none. Whatever it still holds when it is
// destroyed is deleted, so a wrapper borrowed for a foreign handle is
// detached first.
// Laid out as the class library's, the handle right after the vtable
// pointer, so that our own hosts' objects read as MFC's do: the module
// checks this against SaveDIB.h's contract.
class ZEB_MFC_API CGdiObject : public CObject
{
    DECLARE_DYNAMIC(CGdiObject)

  public:
    HGDIOBJ m_hObject;

    CGdiObject();
    virtual ~CGdiObject() override;

    operator HGDIOBJ() const;
    HGDIOBJ GetSafeHandle() const;

    // FALSE for a NULL handle, or while another handle is held.
    BOOL Attach(HGDIOBJ hObject);
    // The handle back, the wrapper empty; the GDI object is untouched.
    HGDIOBJ Detach();
    // Deletes the held object; FALSE when none is held or GDI refuses.
    BOOL DeleteObject();
};

class ZEB_MFC_API CBitmap : public CGdiObject
{
    DECLARE_DYNAMIC(CBitmap)

  public:
    CBitmap();
    virtual ~CBitmap() override;

    operator HBITMAP() const;

    // Make a bitmap and hold it; FALSE (GDI's code) when GDI refuses or a
    // handle is already held.
    BOOL CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitcount, const void* lpBits);
    BOOL CreateCompatibleBitmap(HDC hdc, int nWidth, int nHeight);
    // GetObjectA of the held bitmap into a BITMAP record.
    int GetBitmap(BITMAP* pBitMap) const;
};

// ---------------------------------------------------------------- exceptions

// Thrown by pointer. One made by the library (auto-delete) is released with
// Delete() by whoever catches it.
class ZEB_MFC_API CException : public CObject
{
    DECLARE_DYNAMIC(CException)

  public:
    explicit CException(BOOL bAutoDelete = TRUE);
    virtual ~CException() override = default;

    void Delete();
    // A sentence for the user; FALSE when there is none.
    virtual BOOL GetErrorMessage(LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext = NULL) const;

  protected:
    BOOL m_bAutoDelete;
};

class ZEB_MFC_API CFileException : public CException
{
    DECLARE_DYNAMIC(CFileException)

  public:
    enum
    {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile
    };

    explicit CFileException(int cause = none, LONG lOsError = -1, LPCSTR lpszFileName = NULL);
    virtual ~CFileException() override;

    int m_cause;
    LONG m_lOsError;           // the Windows error code behind m_cause, -1 when none
    std::string m_strFileName; // the file concerned, empty when unknown

    // The cause that a Windows error code stands for.
    static int OsErrorToException(LONG lOsError);
    // Leaves lOsError as the thread's last-error code and throws a new
    // CFileException for it, in the caller's module (see CFile).
    [[noreturn]] static void ThrowOsError(LONG lOsError, LPCSTR lpszFileName = NULL)
    {
        SetLastError(DWORD(lOsError));
        throw new CFileException(OsErrorToException(lOsError), lOsError, lpszFileName);
    }

    virtual BOOL GetErrorMessage(LPSTR lpszError, UINT nMaxError,
                                 UINT* pnHelpContext = NULL) const override;
};

// ---------------------------------------------------------------- files

// A file on the host's file system. Every failure leaves the Windows error
// code as the thread's last-error code and throws CFileException*.
// The share flags hold as on Windows, among threads and processes: an open
// that a handle of the file forbids, or that forbids one, fails with
// ERROR_SHARING_VIOLATION, and the compatibility mode is exclusive.
//
// The members that throw are inline, so that the exception is raised in the
// module of the caller, who catches it: with a static libgcc (the Windows
// build) every DLL has an unwinder of its own that cannot see another
// module's frames. The work is done by out-of-line members that return the
// error code instead.
class ZEB_MFC_API CFile : public CObject
{
    DECLARE_DYNAMIC(CFile)

  public:
    enum OpenFlags
    {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000
    };
    enum SeekPosition
    {
        begin = 0,
        current = 1,
        end = 2
    };

    CFile();
    // Opens the file or throws.
    CFile(LPCSTR lpszFileName, UINT nOpenFlags) : CFile()
    {
        CFileException error(CFileException::none, -1, NULL);
        if (!Open(lpszFileName, nOpenFlags, &error))
        {
            CFileException::ThrowOsError(error.m_lOsError, error.m_strFileName.c_str());
        }
    }
    // Closes a file left open, ignoring errors.
    virtual ~CFile() override;

    // FALSE on failure, with *pError filled when given; throws nothing.
    virtual BOOL Open(LPCSTR lpszFileName, UINT nOpenFlags, CFileException* pError = NULL);
    // Up to nCount bytes from the current position; fewer only at the end.
    virtual UINT Read(void* lpBuf, UINT nCount)
    {
        UINT nRead = 0;
        ThrowIf(TryRead(lpBuf, nCount, &nRead));
        return nRead;
    }
    // All nCount bytes, or an exception.
    virtual void Write(const void* lpBuf, UINT nCount)
    {
        ThrowIf(TryWrite(lpBuf, nCount));
    }
    virtual ULONGLONG Seek(LONGLONG lOff, UINT nFrom)
    {
        ULONGLONG pos = 0;
        ThrowIf(TrySeek(lOff, nFrom, &pos));
        return pos;
    }
    virtual ULONGLONG GetPosition() const
    {
        ULONGLONG pos = 0;
        ThrowIf(TryGetPosition(&pos));
        return pos;
    }
    virtual ULONGLONG GetLength() const
    {
        ULONGLONG cb = 0;
        ThrowIf(TryGetLength(&cb));
        return cb;
    }
    virtual void Close()
    {
        ThrowIf(TryClose());
    }
    // Closes without reporting errors.
    virtual void Abort();

    BOOL IsOpen() const;
    LPCSTR GetFilePath() const;

  protected:
    // Each returns 0 on success, else the Windows error code of the failure.
    DWORD TryRead(void* lpBuf, UINT nCount, UINT* pnRead);
    DWORD TryWrite(const void* lpBuf, UINT nCount);
    DWORD TrySeek(LONGLONG lOff, UINT nFrom, ULONGLONG* pPos);
    DWORD TryGetPosition(ULONGLONG* pPos) const;
    DWORD TryGetLength(ULONGLONG* pcb) const;
    // The object is closed whatever the result.
    DWORD TryClose();

    void ThrowIf(DWORD dwError) const
    {
        if (dwError != 0)
        {
            CFileException::ThrowOsError(LONG(dwError), GetFilePath());
        }
    }

  private:
#if defined(_WIN32)
    HANDLE m_hFile;
#else
    int m_fd;
    int m_shareFd; // the handle's place among the file's sharers
#endif
    std::string m_strFileName;

#if defined(_WIN32)
    void Release();
#else
    // Leaves the file's sharers and gives up the descriptor, to be closed.
    int Release();
#endif
};

// ---------------------------------------------------------------- message maps

struct AFX_MSGMAP_ENTRY;
typedef void (*AFX_PMSG)();

// One entry of a message map; an entry with nSig 0 and no handler ends it.
struct AFX_MSGMAP_ENTRY
{
    UINT nMessage;
    UINT nCode;
    UINT nID;
    UINT nLastID;
    UINT_PTR nSig;
    AFX_PMSG pfn;
};

// A class's message map: its base class's map and its own entries.
struct AFX_MSGMAP
{
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                                                                      \
  public:                                                                                          \
    static const AFX_MSGMAP* GetThisMessageMap();                                                  \
    virtual const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                     \
    const AFX_MSGMAP* theClass::GetMessageMap() const                                              \
    {                                                                                              \
        return GetThisMessageMap();                                                                \
    }                                                                                              \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                                                \
    {                                                                                              \
        typedef baseClass TheBaseClass;                                                            \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                                          \
    {                                                                                              \
        0, 0, 0, 0, 0, nullptr                                                                     \
    }                                                                                              \
    }                                                                                              \
    ;                                                                                              \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]};  \
    return &messageMap;                                                                            \
    }

// The root of the classes that carry a message map; its own map has no base.
class ZEB_MFC_API CCmdTarget : public CObject
{
    DECLARE_DYNAMIC(CCmdTarget)

  public:
    CCmdTarget() = default;
    virtual ~CCmdTarget() override = default;

    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};

// The application object. With a NULL name it is named after the file of the
// module that holds the object, without directory and extension.
class ZEB_MFC_API CWinApp : public CCmdTarget
{
    DECLARE_DYNAMIC(CWinApp)

  public:
    explicit CWinApp(LPCSTR lpszAppName = NULL);
    virtual ~CWinApp() override;

    virtual BOOL InitInstance();
    virtual int ExitInstance();

    LPCSTR m_pszAppName; // points into the object's own copy
    LPCSTR m_pszExeName; // the module's file name without directory and extension
    DWORD m_dwRestartManagerSupportFlags;
    int m_nAutosaveInterval; // milliseconds

    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const override;

  private:
    std::string m_strAppName;
    std::string m_strExeName;
};
