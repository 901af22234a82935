// What the framework's sources share among themselves.
#pragma once

#include <afxwin.h>

#include <cstring>

// A message-map handler back in the form its entry's signature names.
template <typename To>
To AfxMemberCast(AFX_PMSG pfn) {
  static_assert(sizeof(To) == sizeof(AFX_PMSG));
  To to;
  std::memcpy(&to, &pfn, sizeof(to));
  return to;
}
