// Mutex names that the other processes of the user's session see.
// $CARD_KERNEL_SESSION, when set, names the session instead.
//
// A process that holds a named mutex (any open handle) keeps a shared lock on a
// file named after the name's digest, in an owner-only directory of the user
// ("card-kernel-<uid>" under $XDG_RUNTIME_DIR, else /tmp) and of the session
// (the host's session id, as Windows keeps names per log-on session). The name
// exists elsewhere while another process holds that lock; the host drops the
// locks of a process that ends, so a crashed holder frees its names. Ownership
// and waits stay within the process: only the existence of a name is shared.
#pragma once

#include <string>

namespace platform {

class NamedMutexLink {
 public:
  NamedMutexLink() = default;
  ~NamedMutexLink();
  NamedMutexLink(const NamedMutexLink &) = delete;
  NamedMutexLink &operator=(const NamedMutexLink &) = delete;

  // Holds the name for this process. *heldElsewhere tells whether another
  // process held it already. When the directory cannot be used safely the link
  // stays empty and the name is this process's alone.
  void Attach(const std::u16string &name, bool *heldElsewhere);

 private:
  int fd_ = -1;
  std::string path_;
};

// Whether a process other than this one holds the name.
bool NamedMutexHeldElsewhere(const std::u16string &name);

}  // namespace platform
