// Pictures of the dialogs and pages that no sheet shows.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace uidraw {

// The picture's file name for a template number and caption.
using FILE_NAMER = std::function<std::string(int, const std::u16string &)>;

// Draws each dialog into `dir`; the number drawn. `*pFailed` is set when one
// could not be opened or drawn.
int DrawDialogs(HANDLE hPrinter, const std::string &dir, const FILE_NAMER &name, bool *pFailed);

}  // namespace uidraw
