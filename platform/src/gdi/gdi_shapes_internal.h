// What a memory DC compatible with the display reports of the display.
#pragma once

namespace platform {

int GdiDisplayCaps(int index);

}  // namespace platform
