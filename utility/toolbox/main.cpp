// VORENTlx: the toolbox that the driver starts for one maintenance function.
#include <afxwin.h>
#include <processthreadsapi.h>

#include "brektlx.h"

namespace {
CBrekTlxApp theApp;
}  // namespace

int main() { return AfxWinMain(GetModuleHandle(NULL), NULL, AfxSkipProgramName(GetCommandLine()), SW_SHOW); }
