#pragma once
// The machine this program is compiled for, named as `zendrak build --arch`
// names the machines it builds installers for. A macro, so that texts of
// the stub join it at compile time.

#if defined(__x86_64__)
#define ZENDRAK_OWN_MACHINE "x86_64"
#elif defined(__aarch64__)
#define ZENDRAK_OWN_MACHINE "aarch64"
#else
#error "installers are built for x86_64 and aarch64 only"
#endif
