# The product's facts, each spelled here once: its vendor, its name with the
# version, the registry key that its installer creates (under
# HKEY_LOCAL_MACHINE), the text of the server's class key, and the version in
# the forms Windows wants, all from the one project(VERSION). The server, the
# plugins, the version resources, the installer and the Windows read-me take
# them from here; the code through the configured header glintfx_product.h
# (target glintfx_product).
set(GLINTFX_VENDOR "ORVANE")
set(GLINTFX_PRODUCT_FAMILY "Orvane Lumaweave")
set(GLINTFX_PRODUCT_NAME
    "${GLINTFX_PRODUCT_FAMILY} ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")
set(GLINTFX_PRODUCT_KEY "SOFTWARE\\${GLINTFX_VENDOR}\\${GLINTFX_PRODUCT_NAME}")
set(GLINTFX_CLASS_NAME "Orvane Glint Class")
set(GLINTFX_VERSION_QUAD
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0.0")
if(PROJECT_VERSION_PATCH MATCHES "^[0-9]+$")
    set(GLINTFX_VERSION_QUAD
        "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/glintfx_product.h.in
    ${PROJECT_BINARY_DIR}/product/glintfx_product.h @ONLY)
add_library(glintfx_product INTERFACE)
target_include_directories(glintfx_product INTERFACE ${PROJECT_BINARY_DIR}/product)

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

# glintfx_execution_level(target level)
# Embeds an application manifest in a Windows program that asks for LEVEL
# (asInvoker or requireAdministrator). Without one, Windows guesses from names
# such as "setup" or "uninstall" that a program installs something and asks to
# elevate it.
function(glintfx_execution_level target level)
    if(NOT WIN32)
        return()
    endif()
    set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
    file(WRITE ${manifest}
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
        "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n"
        "    <security>\n"
        "      <requestedPrivileges>\n"
        "        <requestedExecutionLevel level=\"${level}\" uiAccess=\"false\"/>\n"
        "      </requestedPrivileges>\n"
        "    </security>\n"
        "  </trustInfo>\n"
        "</assembly>\n")
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_manifest.rc)
    # 1 24: the program's own manifest (CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST).
    file(WRITE ${rc} "1 24 \"${manifest}\"\n")
    target_sources(${target} PRIVATE ${rc})
endfunction()
