// The English localisation resource library that uidraw puts beside the driver,
// standing in for the one an installation brings.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
