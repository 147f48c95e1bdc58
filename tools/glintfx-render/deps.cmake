# What glintfx-render needs besides the public header: libpng and libwebp (the
# animation encoder lives in libwebpmux, the decoder that the tests use in
# libwebpdemux). Included by the tool and by its tests; sets
# GLINTFX_RENDER_DEPS_FOUND.
find_package(PNG QUIET)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND AND NOT TARGET PkgConfig::GLINTFX_WEBP)
    pkg_check_modules(GLINTFX_WEBP QUIET IMPORTED_TARGET GLOBAL libwebp libwebpmux libwebpdemux)
endif()
if(PNG_FOUND AND TARGET PkgConfig::GLINTFX_WEBP)
    set(GLINTFX_RENDER_DEPS_FOUND ON)
else()
    set(GLINTFX_RENDER_DEPS_FOUND OFF)
endif()
