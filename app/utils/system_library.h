#pragma once
// System libraries opened on first use rather than linked, for what nothing before the shell's
// first frame needs (the TLS and crypto libraries, libcurl): the file names of the OpenSSL
// libraries this build was compiled against, opening a library, and reading a function of it.
#include <dlfcn.h>
#include <openssl/opensslv.h>

#define FERROLUX_SYSTEM_LIBRARY_STRINGIFY2(x) #x
#define FERROLUX_SYSTEM_LIBRARY_STRINGIFY(x) FERROLUX_SYSTEM_LIBRARY_STRINGIFY2(x)
#define FERROLUX_LIBSSL_NAME "libssl.so." FERROLUX_SYSTEM_LIBRARY_STRINGIFY(OPENSSL_SHLIB_VERSION)
#define FERROLUX_LIBCRYPTO_NAME "libcrypto.so." FERROLUX_SYSTEM_LIBRARY_STRINGIFY(OPENSSL_SHLIB_VERSION)

namespace system_library {

// The library `fileName`, opened with its symbols kept to itself; nullptr when it cannot be
// opened (dlerror() says why).
inline void* open(const char* fileName) { return dlopen(fileName, RTLD_NOW | RTLD_LOCAL); }

// Sets `fn` to the function `name` of `library`; false when the library has none.
template <typename Fn>
bool resolve(void* library, Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(dlsym(library, name));
    return fn != nullptr;
}

}  // namespace system_library
