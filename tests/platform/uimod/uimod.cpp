// A printer user-interface module for the GDI tests: it records the document events it
// is handed, and can refuse one.
#include <windows.h>

#include <vector>

namespace {
std::vector<int> g_events;
std::vector<LONG> g_jobs;  // the job id of each STARTDOCPOST
int g_refused = 0;
}  // namespace

extern "C" {

INT WINAPI DrvDocumentEvent(HANDLE, HDC, int iEsc, ULONG cbIn, PVOID pvIn, ULONG, PVOID) {
  g_events.push_back(iEsc);
  if (iEsc == 13 && pvIn && cbIn >= sizeof(LONG)) g_jobs.push_back(*static_cast<LONG *>(pvIn));
  return iEsc == g_refused ? -1 : 1;
}

// The events so far, taken; `jobs` gets the job ids the same way.
void TestUiTakeEvents(std::vector<int> *events, std::vector<LONG> *jobs) {
  events->swap(g_events);
  g_events.clear();
  jobs->swap(g_jobs);
  g_jobs.clear();
}
// The event answered with failure from now on (0: none).
void TestUiRefuse(int event) { g_refused = event; }
}
