# Desktop integration (menu entry, icon, man page) and the Debian package.
# Included at the end of the top-level CMakeLists.txt, after the programs,
# so that the package holds every install rule.
#
# The installed program looks for its cascade under the prefix the build
# was configured with: the path is baked in at configure time. So
# `cmake --install build --prefix P` gives a working program only when the
# build was configured with -DCMAKE_INSTALL_PREFIX=P. The package follows
# the same rule and installs under CMAKE_INSTALL_PREFIX; configure with
# -DCMAKE_INSTALL_PREFIX=/usr for a package that installs where Debian
# expects it:
#   cmake -S . -B build-deb -DCMAKE_INSTALL_PREFIX=/usr -DVELMORA_BUILD_TESTS=OFF
#   cmake --build build-deb -j
#   (cd build-deb && cpack)         -> build-deb/velmora_<version>_amd64.deb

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

# The Debian package: velmora_<version>_amd64.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Velmora developers <velmora@localhost>")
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
