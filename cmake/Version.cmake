# The product's name and its version in the forms Windows wants, all from the
# one project(VERSION); used by the version resources and the installer.
set(GLINTFX_PRODUCT_NAME "Orvane Lumaweave ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")
set(GLINTFX_VERSION_QUAD
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0.0")
if(PROJECT_VERSION_PATCH MATCHES "^[0-9]+$")
    set(GLINTFX_VERSION_QUAD
        "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
endif()

# glintfx_version_resource(target "description")
# Compiles a VERSIONINFO resource (file and product version, product name,
# description, file name) into a Windows executable or DLL.
function(glintfx_version_resource target description)
    if(NOT WIN32)
        return()
    endif()
    get_target_property(type ${target} TYPE)
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
        set(name ${target})
    endif()
    if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
        set(GLINTFX_RC_FILETYPE VFT_DLL)
        set(GLINTFX_RC_FILE_NAME ${name}.dll)
    else()
        set(GLINTFX_RC_FILETYPE VFT_APP)
        set(GLINTFX_RC_FILE_NAME ${name}.exe)
    endif()
    set(GLINTFX_RC_DESCRIPTION "${description}")
    set(GLINTFX_RC_INTERNAL_NAME ${name})
    set(GLINTFX_RC_VERSION_DOTS ${GLINTFX_VERSION_QUAD})
    string(REPLACE "." "," GLINTFX_RC_VERSION_COMMAS ${GLINTFX_VERSION_QUAD})
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
endfunction()
