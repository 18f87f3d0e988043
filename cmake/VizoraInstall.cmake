# What `cmake --install` lays out and what `cpack -G DEB` packs. Only the programs
# users run and the libraries they load are installed; tests and benchmarks stay in
# the build tree.
#
#   bin/vizora, bin/trovix, bin/vizora-receiver
#   lib/vizora/libovlenc.so, lib/vizora/libvizora-camera.so
#   share/applications, share/icons/hicolor, share/metainfo   the desktop's view
#   share/man/man1                                            the three manual pages
#   share/doc/vizora                                          the licences of the embedded assets
#
# The program finds its libraries beside itself (the build tree) or in ../lib/vizora
# (platform/program_path.h), so bin/ and lib/vizora/ keep their places under any prefix.
include(GNUInstallDirs)

set(VIZORA_LIBRARY_DIR lib/vizora)

install(TARGETS vizora trovix vizora-receiver RUNTIME DESTINATION bin)
install(TARGETS ovlenc vizora-camera LIBRARY DESTINATION ${VIZORA_LIBRARY_DIR})
# vizora loads its libraries by their full path; the run path is there for anything
# that links them or loads them by name, so that the installed tree needs no
# LD_LIBRARY_PATH.
set_target_properties(vizora PROPERTIES INSTALL_RPATH "$ORIGIN/../${VIZORA_LIBRARY_DIR}")

set(dist ${PROJECT_SOURCE_DIR}/dist)
install(FILES ${dist}/org.vizora.Vizora.desktop ${dist}/org.vizora.Trovix.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${dist}/org.vizora.Vizora.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${dist}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${PROJECT_SOURCE_DIR}/assets/font_strip.LICENSE ${PROJECT_SOURCE_DIR}/assets/shutter_click.LICENSE
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vizora)

# Manual pages are installed compressed, as Debian keeps them; -n leaves the time
# out, so the same page always gives the same file.
set(man_pages vizora.1 trovix.1 vizora-receiver.1)
set(compressed_pages "")
foreach(page IN LISTS man_pages)
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
    COMMAND gzip -9nc ${dist}/man/${page} > ${compressed}
    DEPENDS ${dist}/man/${page}
    COMMENT "Compressing ${page}")
  list(APPEND compressed_pages ${compressed})
endforeach()
add_custom_target(vizora_man_pages ALL DEPENDS ${compressed_pages})
install(FILES ${compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian package: `cpack -G DEB` in the build tree gives vizora_<version>_<arch>.deb.
set(VIZORA_PACKAGE_CONTACT "Vizora developers <vizora@localhost>" CACHE STRING
    "Maintainer named in the Debian package")
set(CPACK_PACKAGE_NAME vizora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VIZORA_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "camera and screen recorder driven by the keyboard")
set(CPACK_PACKAGE_DESCRIPTION [=[
One full-screen, key-driven window shows the live camera picture with menus
drawn over it. Vizora takes photos (JPEG or BMP), records Motion-JPEG movies
with sound, shoots interval series and streams the picture to vizora-receiver
on a desktop. Trovix starts it recording the screen instead of the camera.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
# The libraries the programs and modules link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# "View in Album" and "Edit Config.txt" hand files to the desktop through xdg-open;
# without it everything else works.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
include(CPack)
