# Cross-compiling for aarch64 with Debian's cross compiler
# (g++-aarch64-linux-gnu, libc6-dev-arm64-cross). CMake takes the library
# architecture (aarch64-linux-gnu) from the compiler, so the arm64 builds of
# Debian's multiarch packages (NAME:arm64, in /usr/lib/aarch64-linux-gnu) are
# the libraries it finds.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# The programs a build runs are the build machine's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
