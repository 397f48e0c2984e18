# Builds for 32-bit Linux (i386) with the host's gcc and g++-multilib: the
# port keeper the window package ships beside the 32-bit Wine library
# (src/wine_bridge makes this sub-build of the tree itself).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# Debian's hardening flags for this architecture (the top level asks dpkg-buildflags).
set(ZELK_DEB_HOST_ARCH i386)
# The headers of libftdi1 and libusb-1.0 are the same for every width and
# come from the host's packages; the libraries are this width's, linked by
# their sonames, since Debian's libftdi1-dev of one architecture cannot be
# installed beside another's (libftdi1-2:i386, the library itself, can).
set(ZELK_FTDI_LINK_LIBRARIES -l:libftdi1.so.2 -l:libusb-1.0.so.0)
