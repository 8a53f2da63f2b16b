/*
 * Wraps dlopen and dlsym; RTLD_NOW makes unresolved symbols fail the load.
 */
#include "ULibrary.h"

#include <dlfcn.h>

void* LoadLibrary(const char* soname) { return ::dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

void* LibraryAddress(void* library, const char* name) { return ::dlsym(library, name); }
