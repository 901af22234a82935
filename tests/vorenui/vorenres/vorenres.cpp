// The localisation resource library of the tests: a second language for
// every text number of the driver's table, beside a driver of its own.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
