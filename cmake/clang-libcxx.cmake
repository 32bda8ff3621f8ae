# Clang with LLVM's C++ library (libc++), as on macOS: the nearest check of
# a macOS build that runs here.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++")
# The locks' annotations (core/thread_safety.h) are checked here too: a
# guarded member touched without its lock fails the build.
set(REELCAST_CHECK_LOCKS ON)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-stdlib=libc++")
# The installed GoogleTest is built against libstdc++: build it from its
# sources with libc++ instead.
set(CMAKE_DISABLE_FIND_PACKAGE_GTest ON)
