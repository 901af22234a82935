// What GDI's printer DCs take from the colour management next to them.
#pragma once

#include <windows.h>

#include <vector>

namespace platform {

// The engine's own sRGB profile, the same bytes for the whole process: GDI hands it to a
// device as the source profile, and as the destination of a printer without a profile.
const std::vector<BYTE> &IcmSrgbProfileBytes();

}  // namespace platform
