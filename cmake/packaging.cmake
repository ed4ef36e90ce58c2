# Installation and packages: on Linux a Debian package that lintian accepts
# and a .tar.gz, for Windows a .zip holding the programs, an example, README
# and license; an uninstall target for what `cmake --install` put in place.
include(GNUInstallDirs)

set(CONVERTER_MAINTAINER "MOLKEN and FLOMBIC developers <molken-flombic@example.org>"
    CACHE STRING "The packages' maintainer, a name and an address")

set(CPACK_PACKAGE_NAME ${CONVERTER_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "MOLKEN and FLOMBIC developers")
set(CPACK_PACKAGE_CONTACT ${CONVERTER_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "record converters for dictionary-like DOS text files")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME})
if(WIN32)
  set(install_destinations . examples)
else()
  set(install_destinations ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1 ${doc_dir})
endif()
# Each install of the user's is recorded for the uninstall target
# (cmake/install_record.cmake): the first rule notes the folders it is about
# to make, the last one writes the record. This file is included after
# every other install rule of the project.
install(CODE "include([[${CMAKE_CURRENT_LIST_DIR}/install_record.cmake]])
install_record_begin([[${install_destinations}]])")
set(install_record ${CMAKE_BINARY_DIR}/install_record.txt)
set(install_manifest ${CMAKE_BINARY_DIR}/install_manifest.txt)
macro(finish_installing)
  install(CODE "install_record_end([[${install_record}]] [[${install_manifest}]])")
  add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -D RECORD=${install_record} -D MANIFEST=${install_manifest}
            -P ${CMAKE_CURRENT_LIST_DIR}/uninstall.cmake
    VERBATIM)
  include(CPack)
endmacro()

if(WIN32)
  # A Windows user unpacks one folder and finds everything in it, the texts
  # with Windows line ends. README.txt holds its own reference, which speaks
  # of Windows, as there is no man to show the pages.
  set(windows_text ${CMAKE_CURRENT_LIST_DIR}/windows_text.cmake)
  set(readme_sources ${PROJECT_SOURCE_DIR}/packaging/README-windows.txt)
  set(readme ${CMAKE_CURRENT_BINARY_DIR}/windows/README.txt)
  set(license ${CMAKE_CURRENT_BINARY_DIR}/windows/LICENSE.txt)
  add_custom_command(OUTPUT ${readme}
    COMMAND ${CMAKE_COMMAND} "-DINPUTS=${readme_sources}" -D OUTPUT=${readme}
            -P ${windows_text}
    DEPENDS ${readme_sources} ${windows_text}
    VERBATIM)
  add_custom_command(OUTPUT ${license}
    COMMAND ${CMAKE_COMMAND} -D INPUTS=${PROJECT_SOURCE_DIR}/LICENSE -D OUTPUT=${license} -P ${windows_text}
    DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${windows_text}
    VERBATIM)
  add_custom_target(windows_texts ALL DEPENDS ${readme} ${license})

  install(TARGETS molken flombic RUNTIME DESTINATION .)
  install(FILES ${readme} ${license} DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/words.txt DESTINATION examples)
  set(CPACK_GENERATOR ZIP)
  finish_installing()
  return()
endif()

install(TARGETS molken flombic RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages and the changelog go out compressed, without a name or time
# in the gzip header, as Debian wants them.
function(add_gzipped out_var)
  set(outputs)
  foreach(source ${ARGN})
    get_filename_component(name ${source} NAME)
    set(copy ${CMAKE_CURRENT_BINARY_DIR}/gzipped/${name})
    add_custom_command(OUTPUT ${copy}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
      COMMAND gzip -9nf ${copy}
      DEPENDS ${source}
      VERBATIM)
    list(APPEND outputs ${copy}.gz)
  endforeach()
  set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()

# The date of the release in the changelog; SOURCE_DATE_EPOCH fixes it.
string(TIMESTAMP CONVERTER_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in
               ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog @ONLY)
# The copyright file is the license with a line naming what it covers.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/packaging/copyright
     "MOLKEN and FLOMBIC, ${CPACK_PACKAGE_DESCRIPTION_SUMMARY}.\n\n${license_text}")

add_gzipped(man_pages ${PROJECT_SOURCE_DIR}/man/molken.1 ${PROJECT_SOURCE_DIR}/man/flombic.1)
add_gzipped(changelog ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog)
add_custom_target(compressed_docs ALL DEPENDS ${man_pages} ${changelog})

install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${changelog} ${CMAKE_CURRENT_BINARY_DIR}/packaging/copyright DESTINATION ${doc_dir})

set(CPACK_GENERATOR TGZ DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CONVERTER_MAINTAINER})
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "MOLKEN and FLOMBIC rebuild two MS-DOS programs that convert line-oriented\n"
  "Shift-JIS text files record by record, byte for byte as the old programs did.\n"
  "MOLKEN cleans the position markers and drop characters out of each line's\n"
  "first field and writes the markers' positions before the line; FLOMBIC\n"
  "writes the first field on a line of its own and brackets the second.\n"
  "Both keep the DOS text conventions (CR LF, 0x1A, lines of 1021 bytes) and\n"
  "run in constant memory. Their banners keep the old programs' versions,\n"
  "Ver1.2 and Ver0.2; the package's version counts the releases of the rebuild.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
finish_installing()
