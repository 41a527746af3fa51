// The exported function: capture the caller's bitmap, write it, free it.
#include "ZebSaveBmp/module/SaveDIB.h"
#include "ZebSaveBmp/dib/DibData.h"

// Nothing is checked here: the capture refuses a bad bitmap and the writer a
// bad path, in that order. The DIB lives on this call's stack, so nothing of
// the module's own is touched and the application object need not exist.
int ZEB_SAVEDIB_CALL SaveDIB(const char* lpszPathName, CBitmap* pBitmap, int bCompress)
{
    CDibData dib;
    if (!dib.CreateFromBitmap(pBitmap, bCompress))
    {
        return 0;
    }
    // The capture has already chosen the encoding.
    return dib.Save(lpszPathName, NULL, FALSE);
}
