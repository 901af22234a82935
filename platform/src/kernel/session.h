// The owner-only directories where the processes of one user's session meet: named
// kernel objects and a shared clock keep their files there.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// "card-kernel-<uid>" under $XDG_RUNTIME_DIR, else /tmp; empty when it is not safely ours.
std::string KernelUserDirectory();
// The session's directory inside it: $CARD_KERNEL_SESSION (letters, digits, "-", "_")
// when set, else the host's session id, as Windows keeps names per log-on session.
// Made when `create`; empty when it cannot be used safely.
std::string KernelSessionDirectory(bool create);
// Whether `fd` is a regular file of this user that nobody else may read or write, of
// exactly `size` bytes: the only kind of file a process maps to share state.
bool KernelFileIsPrivate(int fd, size_t size);

}  // namespace platform
