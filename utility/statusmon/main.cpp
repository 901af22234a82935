// VORENMon: the status monitor that the driver starts for each print job.
#include <afxwin.h>
#include <processthreadsapi.h>

#include "brekmon.h"

namespace {
CBrekMonApp theApp;
}  // namespace

int main() { return AfxWinMain(GetModuleHandle(NULL), NULL, AfxSkipProgramName(GetCommandLine()), SW_SHOW); }
