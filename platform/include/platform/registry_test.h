// Test control of the in-process registry.
#pragma once

namespace platform {

// Drops every key and value under every root and closes every open key handle.
void RegistryReset();

}  // namespace platform
