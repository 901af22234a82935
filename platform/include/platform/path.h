// File paths between the package's Windows form ("C:\dir\file", "\dir\file")
// and the host's. The package builds paths with backslashes; the host file
// system takes them with slashes. A drive letter is dropped.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::string PathToHost(std::u16string_view path);
std::u16string PathFromHost(std::string_view path);
// The directory of the deliverables: $CARD_BIN_DIR when set, else the
// directory of the running program. Host form, without a trailing slash.
std::string BinDirectory();

}  // namespace platform
