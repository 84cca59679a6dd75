# Toolchain of build/mac: the macOS deliverables built on Linux with clang against GNUstep
# (Foundation, AppKit) and our framework stand-ins (macos/standins). Objective-C code uses
# manual retain/release and blocks, as it must to build with Apple's SDK and -fno-objc-arc too.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_OBJC_COMPILER clang)
set(CMAKE_OBJCXX_COMPILER clang++)
set(ZB_MAC ON CACHE BOOL "Build the macOS deliverables against GNUstep and the stand-ins" FORCE)
