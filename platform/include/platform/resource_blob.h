// How a deliverable hands its compiled resources (.res bytes) to the platform.
// The build generates the calls; `anchor` is any object of the deliverable,
// which tells the platform which module the resources belong to.
#pragma once

#include <cstddef>

void PlatformRegisterResources(const void *anchor, const unsigned char *data, size_t size);
void PlatformUnregisterResources(const void *anchor, const unsigned char *data);
