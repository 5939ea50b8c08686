# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) on the staged door directory before
# it is packed: adds what a Debian package carries besides the door, the
# copyright and the changelog in /usr/share/doc/veldro and lintian's
# overrides, and refuses a package without a maintainer.
if(NOT CPACK_DEBIAN_PACKAGE_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
  message(FATAL_ERROR "The package needs a maintainer, 'Name <address>', not \"${CPACK_DEBIAN_PACKAGE_MAINTAINER}\": "
                      "configure with -DVELDRO_MAINTAINER='Name <address>' (or with DEBFULLNAME and DEBEMAIL set), "
                      "or run cpack -D CPACK_DEBIAN_PACKAGE_MAINTAINER='Name <address>'")
endif()
set(root "${CPACK_TEMPORARY_DIRECTORY}")
set(directory_modes DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                    WORLD_READ WORLD_EXECUTE)
set(file_modes FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
foreach(directory usr usr/share usr/share/doc usr/share/doc/veldro usr/share/lintian usr/share/lintian/overrides)
  file(MAKE_DIRECTORY "${root}/${directory}")
  file(CHMOD "${root}/${directory}" ${directory_modes})
endforeach()
set(doc "${root}/usr/share/doc/veldro")
file(COPY_FILE "${CPACK_VELDRO_DIST_DIR}/copyright" "${doc}/copyright")
# The changelog's entries are signed by the package's maintainer.
set(MAINTAINER "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
configure_file("${CPACK_VELDRO_DIST_DIR}/changelog" "${CPACK_TOPLEVEL_DIRECTORY}/changelog" @ONLY)
execute_process(COMMAND gzip -9n INPUT_FILE "${CPACK_TOPLEVEL_DIRECTORY}/changelog"
                OUTPUT_FILE "${doc}/changelog.gz" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip of the changelog failed: ${status}")
endif()
file(COPY_FILE "${CPACK_VELDRO_DIST_DIR}/lintian-overrides" "${root}/usr/share/lintian/overrides/veldro")
file(CHMOD "${doc}/copyright" "${doc}/changelog.gz" "${root}/usr/share/lintian/overrides/veldro" ${file_modes})
