// Bidi response containers: allocated by the spooler's router, filled here, freed by the
// spooler once handed out.
#pragma once

#include <windows.h>
#include <winsplp.h>

namespace vorenlm {

inline constexpr WCHAR BIDI_SCHEMA_PASSTHROUGH[] = u"\\Printer.Brelk.Passthrough";
inline constexpr WCHAR BIDI_SCHEMA_PASSTHROUGH_APDU[] = u"\\Printer.Brelk.Passthrough:APDU";

// What a value reachable through a bidi schema offers besides its CData operations.
class CBidiValue {
 public:
  virtual ~CBidiValue() = default;
  // The request's data (BIDI_NULL or BIDI_BLOB, else FALSE) and whether a reply is read.
  virtual BOOL SetBidiRequest(const BIDI_REQUEST_DATA &entry, BOOL replyExpected) = 0;
  // The raw reply bytes of the last exchange.
  virtual const BYTE *GetReplyBytes(DWORD &size) = 0;
};

class CBidiRespContainer {
 public:
  CBidiRespContainer() = default;
  CBidiRespContainer(const CBidiRespContainer &) = delete;
  CBidiRespContainer &operator=(const CBidiRespContainer &) = delete;
  // Frees a container that was never handed out.
  ~CBidiRespContainer();

  BOOL Allocate(DWORD count);
  BOOL SetBlob(DWORD index, const BYTE *bytes, DWORD size);
  // Hands the container to the caller, who frees it through the router.
  PBIDI_RESPONSE_CONTAINER Detach();
  void Free();

 private:
  PBIDI_RESPONSE_CONTAINER m_container = nullptr;
};

}  // namespace vorenlm
