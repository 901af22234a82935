// The plug-in's own module and strings.
#pragma once

#include <windows.h>

#include <string>

inline constexpr UINT PNP_STR_MAKER_NAME = 102;
inline constexpr int PNP_MAKER_NAME_CCH = 32;

HMODULE PnpModule();
void PnpSetModule(HMODULE module);
// The maker name of the driver key; empty when the string does not load.
std::u16string PnpMakerName();
// The system directory, or empty when it does not fit `limit` characters.
std::u16string PnpSystemDirectory(size_t limit);
