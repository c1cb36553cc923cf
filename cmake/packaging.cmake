# Desktop integration (menu entry, icon, man page) and the Debian package.
# Included at the end of the top-level CMakeLists.txt, after the programs,
# so that the package holds every install rule.
#
# The installed program's cascade path is baked in at configure time, so
# the package, too, installs under CMAKE_INSTALL_PREFIX (/usr for Debian).
# The commands that build the package are the README's.

set(VELMORA_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(VELMORA_PACKAGING_BINARY_DIR ${PROJECT_BINARY_DIR}/packaging)

install(FILES ${VELMORA_PACKAGING_DIR}/velmora.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# Made from the corridor by tools/make-icon.
install(FILES ${VELMORA_PACKAGING_DIR}/velmora.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)

# The man page names the cascade's installed path, and is compressed the
# way Debian ships man pages (no name or time stamp in the gzip header, so
# the same source gives the same bytes). man reads it either way.
# In troff: hyphens as \-, and a break allowed before the file's name.
set(man_cascade "${VELMORA_INSTALLED_CASCADE_ROOT}/${VELMORA_CASCADE_SUBPATH}")
get_filename_component(man_cascade_dir "${man_cascade}" DIRECTORY)
get_filename_component(man_cascade_name "${man_cascade}" NAME)
string(REPLACE "-" "\\-" VELMORA_MAN_CASCADE_PATH "${man_cascade_dir}/\\:${man_cascade_name}")
configure_file(${VELMORA_PACKAGING_DIR}/velmora.1.in ${VELMORA_PACKAGING_BINARY_DIR}/velmora.1 @ONLY)
find_program(VELMORA_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${VELMORA_PACKAGING_BINARY_DIR}/velmora.1.gz
  COMMAND ${VELMORA_GZIP} -9 -n -k -f velmora.1
  WORKING_DIRECTORY ${VELMORA_PACKAGING_BINARY_DIR}
  DEPENDS ${VELMORA_PACKAGING_BINARY_DIR}/velmora.1
  COMMENT "Compressing the man page"
  VERBATIM)
add_custom_target(velmora_manpage ALL DEPENDS ${VELMORA_PACKAGING_BINARY_DIR}/velmora.1.gz)
install(FILES ${VELMORA_PACKAGING_BINARY_DIR}/velmora.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The copyright file, in Debian's machine-readable format: the project's
# licence from LICENSE, and that of the cascade the package ships, read
# from the cascade file's own header. Licence texts become field
# continuation lines: each line indented by one space, a blank one " .".
function(velmora_dep5_text text out)
  string(REGEX REPLACE "[ \t]+\n" "\n" text "${text}")
  string(STRIP "${text}" text)
  string(REGEX REPLACE "\n\n\n+" "\n\n" text "${text}")
  string(REGEX REPLACE "\n\n" "\n.\n" text "${text}")
  string(REGEX REPLACE "\n\n" "\n.\n" text "${text}")
  string(REPLACE "\n" "\n " text "${text}")
  set(${out} " ${text}" PARENT_SCOPE)
endfunction()
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" notice "${licence}")
set(VELMORA_COPYRIGHT "${CMAKE_MATCH_1}")
string(FIND "${licence}" "Permission is hereby granted" start)
if(NOT VELMORA_COPYRIGHT OR start LESS 0)
  message(FATAL_ERROR "LICENSE is not the MIT licence with a copyright line")
endif()
string(SUBSTRING "${licence}" ${start} -1 licence)
velmora_dep5_text("${licence}" VELMORA_LICENCE_TEXT)
file(READ ${VELMORA_SYSTEM_CASCADE} cascade_head LIMIT 8192)
string(REGEX MATCH "<!--(.*)-->" comment "${cascade_head}")
set(comment "${CMAKE_MATCH_1}")
string(REGEX MATCH "Copyright \\(C\\) ([^\n]+)" notice "${comment}")
set(VELMORA_CASCADE_COPYRIGHT "${CMAKE_MATCH_1}")
string(FIND "${comment}" "License Agreement" title)
string(FIND "${comment}" "IMPORTANT:" start)
if(NOT VELMORA_CASCADE_COPYRIGHT OR title LESS 0 OR start LESS 0)
  message(FATAL_ERROR "${VELMORA_SYSTEM_CASCADE} names no copyright and licence in its header; "
    "the package cannot ship it without them")
endif()
# What the header says of the cascade itself comes before the licence.
string(SUBSTRING "${comment}" 0 ${start} about)
string(REGEX REPLACE "/+" "" about "${about}")
string(REGEX REPLACE "[ \t\n]+" " " about "${about}")
string(STRIP "${about}" VELMORA_CASCADE_ABOUT)
string(SUBSTRING "${comment}" ${start} -1 comment)
velmora_dep5_text("${comment}" VELMORA_CASCADE_LICENCE_TEXT)
string(REGEX REPLACE "^/" "" VELMORA_CASCADE_IN_PACKAGE
  "${VELMORA_INSTALLED_CASCADE_ROOT}/${VELMORA_CASCADE_SUBPATH}")
configure_file(${VELMORA_PACKAGING_DIR}/copyright.in ${VELMORA_PACKAGING_BINARY_DIR}/copyright @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${VELMORA_SYSTEM_CASCADE})
install(FILES ${VELMORA_PACKAGING_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The changelog, compressed as Debian ships it. Its newest entry must be
# the project's version.
set(VELMORA_CHANGELOG ${VELMORA_PACKAGING_DIR}/changelog)
file(STRINGS ${VELMORA_CHANGELOG} newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^velmora \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with \"${newest}\", not an entry for ${PROJECT_VERSION}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELMORA_CHANGELOG})
add_custom_command(
  OUTPUT ${VELMORA_PACKAGING_BINARY_DIR}/changelog.gz
  COMMAND ${VELMORA_GZIP} -9 -n -c ${VELMORA_CHANGELOG} > changelog.gz
  WORKING_DIRECTORY ${VELMORA_PACKAGING_BINARY_DIR}
  DEPENDS ${VELMORA_CHANGELOG}
  COMMENT "Compressing the changelog")
add_custom_target(velmora_changelog ALL DEPENDS ${VELMORA_PACKAGING_BINARY_DIR}/changelog.gz)
install(FILES ${VELMORA_PACKAGING_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: velmora_<version>_amd64.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(VELMORA_MAINTAINER "The Velmora authors <velmora@example.org>"
  CACHE STRING "The package's Maintainer field")
set(CPACK_PACKAGE_CONTACT "${VELMORA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "3-D corridor that turns as you move in front of your webcam")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Velmora shows a long, lit corridor of green checkered tiles in an OpenGL
window and watches you through the webcam. It finds your face in every
camera picture and turns the view into the corridor to match, so that the
screen acts as a window into the corridor. The arrow keys walk the eye
along the corridor.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends computed from the libraries the program links (dpkg-shlibdeps,
# from dpkg-dev). The cascade ships inside the package, so opencv-data is
# not needed at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Install where the program looks for its cascade (see above).
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
include(CPack)
