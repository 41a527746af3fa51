#include "ZebSaveBmp/module/ZebSaveBmpApp.h"

BEGIN_MESSAGE_MAP(CZebSaveBmpApp, CWinApp)
END_MESSAGE_MAP()

// Named after the module's file, the class library's default.
CZebSaveBmpApp::CZebSaveBmpApp() : CWinApp(NULL)
{
}

CZebSaveBmpApp::~CZebSaveBmpApp() = default;

// The one instance, constructed when the module is loaded and destroyed when
// it is unloaded.
static CZebSaveBmpApp theApp;
