// Shared libraries loaded when first needed (dlopen), so that a run which never needs one does
// not pay for loading it and everything it brings.
#pragma once

#include <cstdint>

// The library of that soname, loaded once; nullptr when it is not installed.
void* LoadLibrary(const char* soname);
// The address of the library's symbol `name`; nullptr when it has none.
void* LibraryAddress(void* library, const char* name);

// LibraryAddress as a pointer to a function or an object of the library.
template <typename Pointer>
Pointer LibrarySymbol(void* library, const char* name) {
  // POSIX gives function addresses through dlsym's object pointer.
  return reinterpret_cast<Pointer>(reinterpret_cast<std::uintptr_t>(LibraryAddress(library, name)));
}
