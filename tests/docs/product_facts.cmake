# cmake -DVERSION=1.5 -DPRODUCT_NAME=... -DPRODUCT_KEY=... -DCLASS_NAME=...
#       -DDOCUMENTS=a.md;b.md -P product_facts.cmake
# Every mention in the documents of the product's name, its registry key, its
# class text, the release archive, the project's version line, the library's
# file, the CMake package version, the Debian package files and the manual
# page's title line carries the current facts.
set(faults "")
foreach(document ${DOCUMENTS})
    file(STRINGS ${document} lines)
    set(number 0)
    foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        set(at "${document}:${number}")
        # Each pattern's first group is a version.
        foreach(pattern
                "Orvane Lumaweave ([0-9]+\\.[0-9]+)"
                "glintfx-([0-9]+\\.[0-9]+)-win32"
                "project\\(glintfx VERSION ([0-9]+\\.[0-9]+)"
                "libglintfx\\.so\\.[0-9]+\\.([0-9]+\\.?[0-9]*)"
                "find_package\\(glintfx ([0-9.]+)"
                "\"glintfx ([0-9]+\\.[0-9]+)\""
                "_([0-9]+\\.[0-9]+)(-[0-9]+)?_[a-z0-9]+\\.deb")
            string(REGEX MATCHALL "${pattern}" found "${line}")
            foreach(mention IN LISTS found)
                string(REGEX REPLACE "^.*${pattern}.*$" "\\1" version "${mention}")
                if(pattern MATCHES "libglintfx")
                    string(REGEX REPLACE "^libglintfx\\.so\\.([0-9]+)\\..*$" "\\1" major "${mention}")
                    set(version "${major}.${version}")
                endif()
                if(NOT version STREQUAL VERSION)
                    string(APPEND faults "${at}: '${mention}' names version ${version}, not ${VERSION}\n")
                endif()
            endforeach()
        endforeach()
        if(line MATCHES "Orvane Lumaweave [0-9]" AND NOT line MATCHES "${PRODUCT_NAME}")
            string(APPEND faults "${at}: the product is '${PRODUCT_NAME}'\n")
        endif()
        string(REPLACE "\\" "\\\\" key_pattern "${PRODUCT_KEY}")
        if(line MATCHES "SOFTWARE\\\\[A-Z]+\\\\Orvane" AND NOT line MATCHES "${key_pattern}")
            string(APPEND faults "${at}: the product key is '${PRODUCT_KEY}'\n")
        endif()
        if(line MATCHES "Glint Class" AND NOT line MATCHES "\"${CLASS_NAME}\"")
            string(APPEND faults "${at}: the class text is \"${CLASS_NAME}\"\n")
        endif()
    endforeach()
endforeach()
if(faults)
    message(FATAL_ERROR "documents and cmake/Version.cmake disagree:\n${faults}")
endif()
message(STATUS "the documents name the product as cmake/Version.cmake does")
