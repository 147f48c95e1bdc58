# The install folders (GNUInstallDirs), shared by the install rules and by the
# programs that find installed files relative to their own place; included by
# each folder that uses them (GNUInstallDirs sets some of them per folder).
# On Debian and its derivatives libraries go into the multiarch folder
# (lib/x86_64-linux-gnu), which the loader, pkg-config and CMake search under
# /usr/local as under /usr; GNUInstallDirs alone picks it for /usr only, and
# CPack's package would then have its library in /usr/lib. A
# -DCMAKE_INSTALL_LIBDIR given by the user (or by debhelper) wins.
if(NOT WIN32 AND NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_LIBRARY_ARCHITECTURE
   AND EXISTS /etc/debian_version)
    set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}
        CACHE PATH "Object code libraries (lib/<multiarch> on Debian)")
endif()
include(GNUInstallDirs)
