// The spooler core as a client sees it when the spooler runs as a service: the same calls,
// carried over the service's socket. A process talks to the service when CARD_SPOOLER_SOCKET
// names its socket (programs the process starts inherit it); otherwise the core runs in the
// process, as the unit tests want it.
#pragma once

#include <winsplp.h>

#include "spooler_core.h"

namespace platform::spool::remote {

// True when this process's spooler is the service.
bool Active();
// This process is the service: its own calls stay here, whatever CARD_SPOOLER_SOCKET says
// (the programs it starts find the service by it).
void ServeHere();
// Forgets the connections (after a fork, or when a test points to another service).
void Disconnect();

DWORD Open(const char16_t *name, ACCESS_MASK desired, HANDLE_ID &handle);
DWORD Close(HANDLE_ID handle);
DWORD GetPrinter(HANDLE_ID handle, PRINTER_VALUES &out, bool injected);
DWORD SetPrinter2(HANDLE_ID handle, const PRINTER_VALUES &in, bool setSecurity);
DWORD SetPrinter5(HANDLE_ID handle, const PRINTER_VALUES &in);
DWORD ControlPrinter(HANDLE_ID handle, DWORD command);
DWORD ListPrinters(std::vector<PRINTER_VALUES> &out);
DWORD GetDriver(HANDLE_ID handle, const char16_t *environment, SpoolerDriverSetup &out);
// `forward`: a value that is not stored is asked of the language monitor, which answers
// at most `size` bytes (ERROR_MORE_DATA with `needed` when it has more).
DWORD GetData(HANDLE_ID handle, std::u16string_view key, std::u16string_view value, DATA_VALUE &out,
              bool forward = false, DWORD size = 0, DWORD *needed = nullptr);
DWORD SetData(HANDLE_ID handle, std::u16string_view key, std::u16string_view value, DWORD type, Bytes data);
DWORD DeleteData(HANDLE_ID handle, std::u16string_view key, std::u16string_view value);
DWORD DeleteKey(HANDLE_ID handle, std::u16string_view key);
DWORD EnumData(HANDLE_ID handle, std::u16string_view key, std::vector<DATA_VALUE> &out);
DWORD EnumForms(HANDLE_ID handle, std::vector<FORM_VALUES> &out);
DWORD GetForm(HANDLE_ID handle, std::u16string_view name, FORM_VALUES &out);
DWORD AddForm(HANDLE_ID handle, const FORM_VALUES &form);
DWORD SetForm(HANDLE_ID handle, std::u16string_view name, const FORM_VALUES &form);
DWORD DeleteForm(HANDLE_ID handle, std::u16string_view name);
DWORD StartDoc(HANDLE_ID handle, std::u16string_view document, std::u16string_view datatype, DWORD &jobId);
DWORD StartPage(HANDLE_ID handle);
// Gathered here and sent in messages of at least kWireWriteBuffer bytes; an error of the
// service is reported by the call that sends.
DWORD WriteJob(HANDLE_ID handle, const uint8_t *data, size_t size);
DWORD EndPage(HANDLE_ID handle);
// The service despools the job on its printer's thread; the call returns once it is queued.
DWORD EndDoc(HANDLE_ID handle, bool abort);
DWORD GetJob(HANDLE_ID handle, DWORD jobId, JOB_VALUES &out);
DWORD ControlJob(HANDLE_ID handle, DWORD jobId, DWORD command);
DWORD ListJobs(HANDLE_ID handle, DWORD first, DWORD count, std::vector<JOB_VALUES> &out);
DWORD GetPortTarget(HANDLE_ID handle, PORT_TARGET &out);
DWORD PrinterIdOf(HANDLE_ID handle, uint64_t &printerId);
// A connection of its own on which the service sends the printer's changes that match
// `filter`; ReceiveChange waits for the next bits and is false once the connection ends
// (closed here, or the service gone).
DWORD Subscribe(HANDLE_ID handle, DWORD filter, int &fd);
bool ReceiveChange(int fd, DWORD &change);
// A bidi request, answered by the language monitor in the service for this caller; the
// response is allocated as the router allocates it (RouterFreeBidiResponseContainer).
DWORD SendRecvBidi(HANDLE_ID handle, std::u16string_view action, const BIDI_REQUEST_CONTAINER &request,
                   PBIDI_RESPONSE_CONTAINER *response);

// The client spooler's part of a connection, done by the service on the caller's behalf.
DWORD CopyConnectionFiles(HANDLE_ID handle, std::u16string_view connection, std::vector<COPY_FILE_SET> &sets);

// Administration (an administrator account of the service only).
DWORD AddDriver(const SpoolerDriverSetup &driver);
DWORD AddPrinter(std::u16string_view name, std::u16string_view driver, const DEVMODEW *devMode,
                 std::u16string_view port);
DWORD DeletePrinter(std::u16string_view name);
// The service tells the new printer's user interface (PRINTER_EVENT_INITIALIZE), as the
// spooler does after AddPrinterW.
DWORD InitializePrinter(std::u16string_view name);

}  // namespace platform::spool::remote
