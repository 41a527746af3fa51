// The module's application object: a regular DLL of the class library
// carries one, and this one has no behaviour of its own.
#pragma once

#include "ZebSaveBmp/platform/mfc.h"

class CZebSaveBmpApp : public CWinApp
{
  public:
    CZebSaveBmpApp();
    virtual ~CZebSaveBmpApp() override;

    DECLARE_MESSAGE_MAP()
};
