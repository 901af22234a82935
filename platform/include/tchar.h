// Generic text: the programs' class library is built once with 16-bit text
// (UNICODE and _UNICODE defined) and once with the ANSI code page's 8-bit text.
// Each header maps its own generic names (OpenPrinter, CString, ...) the same way.
#pragma once

#include <windows.h>

#ifdef UNICODE
typedef WCHAR TCHAR;
#define __TEXT(quote) u##quote
#else
typedef char TCHAR;
#define __TEXT(quote) quote
#endif
#define TEXT(quote) __TEXT(quote)
#define _T(x) TEXT(x)
#define _TEXT(x) TEXT(x)

typedef TCHAR *LPTSTR, *PTSTR;
typedef const TCHAR *LPCTSTR, *PCTSTR;
