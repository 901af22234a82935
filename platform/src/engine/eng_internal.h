// Shared between the engine's source files.
#pragma once

#include <windows.h>
#include <winddi.h>

// Bits per pixel of a supported engine format, else 0.
ULONG EngBitsPerPixel(ULONG iFormat);
// TRUE when pso is the SURFOBJ of a live engine surface.
BOOL EngIsEngineSurface(const SURFOBJ *pso);
// Live modules of EngLoadModule.
ULONG EngModuleCount();
