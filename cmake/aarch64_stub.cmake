# The installer stub for aarch64 too, beside the machine's own: the project
# configured a second time with cmake/aarch64-linux-gnu.cmake, which builds
# the stub alone (ZENDRAK_STUB_ONLY), with the same sources and flags, into
# BUILD/aarch64/zendrak-stub. Installed in lib/zendrak/aarch64/. Where the
# cross compiler is missing, every build says in one line how to get it, and
# builds the rest. Included by the top CMakeLists.txt once the stub and the
# tool are defined.
option(ZENDRAK_AARCH64_STUB "Cross-build the aarch64 stub where Debian's cross compiler is installed" ON)

# A native aarch64 build has it as its own stub; the fuzz build needs no stub.
if(NOT ZENDRAK_AARCH64_STUB OR ZENDRAK_FUZZ OR NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  return()
endif()

set(ZENDRAK_AARCH64_DIR ${PROJECT_BINARY_DIR}/aarch64)
set(ZENDRAK_AARCH64_STUB_FILE ${ZENDRAK_AARCH64_DIR}/zendrak-stub)
set(ZENDRAK_CROSS_PACKAGES "g++-aarch64-linux-gnu libc6-dev-arm64-cross")
find_program(ZENDRAK_AARCH64_CXX aarch64-linux-gnu-g++)
find_program(ZENDRAK_AARCH64_CC aarch64-linux-gnu-gcc)
if(EXISTS /usr/aarch64-linux-gnu/lib/libc.a)
  set(ZENDRAK_AARCH64_LIBC /usr/aarch64-linux-gnu/lib/libc.a)
endif()

if(NOT ZENDRAK_AARCH64_CXX OR NOT ZENDRAK_AARCH64_CC OR NOT ZENDRAK_AARCH64_LIBC)
  message(STATUS "No aarch64 stub: Debian's ${ZENDRAK_CROSS_PACKAGES} are missing")
  # Once they are there, the next build configures again and makes it.
  add_custom_target(zendrak-stub-aarch64 ALL
    COMMAND sh -c "if command -v aarch64-linux-gnu-g++ >/dev/null && [ -e /usr/aarch64-linux-gnu/lib/libc.a ]; then touch '${PROJECT_BINARY_DIR}/CMakeCache.txt'; echo 'aarch64 stub: the cross compiler is installed now; the next build makes the stub'; else echo 'aarch64 stub not built: ./scripts/install-deps.sh cross (or apt-get install ${ZENDRAK_CROSS_PACKAGES}) installs the cross compiler'; fi"
    COMMENT "aarch64 stub" VERBATIM)
  return()
endif()

include(ExternalProject)
if(NOT DEFINED CMAKE_COMPILE_WARNING_AS_ERROR)
  set(CMAKE_COMPILE_WARNING_AS_ERROR OFF)
endif()
ExternalProject_Add(zendrak-stub-aarch64
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${ZENDRAK_AARCH64_DIR}
  PREFIX ${PROJECT_BINARY_DIR}/aarch64-project
  CMAKE_GENERATOR ${CMAKE_GENERATOR}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/aarch64-linux-gnu.cmake
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
    -DZENDRAK_STUB_ONLY=ON
    -DZENDRAK_TESTS=OFF
    -DZENDRAK_BENCH=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${ZENDRAK_AARCH64_DIR} --target zendrak-stub
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${ZENDRAK_AARCH64_STUB_FILE}
  INSTALL_COMMAND "")
# The tool finds it beside itself, in aarch64/.
add_dependencies(zendrak zendrak-stub-aarch64)
install(PROGRAMS ${ZENDRAK_AARCH64_STUB_FILE} DESTINATION ${ZENDRAK_STUB_INSTALL_DIR}/aarch64)
