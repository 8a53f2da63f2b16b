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

// A table of a library's calls, each declared as the library's header declares it, and the
// loading of the library and its calls: CALLS(X) names each call as X(name), and
// VESTILON_LOADER(...)() gives the table, nullptr unless the library and every call were found.
// NOLINTNEXTLINE(bugprone-macro-parentheses): the name is declared, which no parentheses allow
#define VESTILON_POINTER(name) decltype(&::name) name = nullptr;
#define VESTILON_LOAD(name)                                      \
  calls.name = LibrarySymbol<decltype(&::name)>(library, #name); \
  complete = complete && calls.name != nullptr;
#define VESTILON_LOADER(Calls, CALLS, soname) \
  []() -> const Calls* {                      \
    void* library = LoadLibrary(soname);      \
    if (library == nullptr) return nullptr;   \
    static Calls calls;                       \
    bool complete = true;                     \
    CALLS(VESTILON_LOAD)                      \
    return complete ? &calls : nullptr;       \
  }
