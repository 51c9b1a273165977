# Install rules and the Debian package.
#
#   cmake --install build                    bin/, the manual page, bash and zsh completion
#   cd build && cpack -G DEB                 apply-vok_<version>_<arch>.deb, installing to /usr
#
# The version comes from project() alone: the manual page and the package take it from there.

include(GNUInstallDirs)

# The manual page, made from its template doc/apply-vok.1.in with the version filled in,
# gzipped as Debian installs manual pages.
set(APPLY_VOK_MAN_PAGE ${PROJECT_BINARY_DIR}/doc/apply-vok.1)
configure_file(${PROJECT_SOURCE_DIR}/doc/apply-vok.1.in ${APPLY_VOK_MAN_PAGE} @ONLY)
find_program(GZIP_PROGRAM gzip)
if(GZIP_PROGRAM)
  add_custom_command(
    OUTPUT ${APPLY_VOK_MAN_PAGE}.gz
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${APPLY_VOK_MAN_PAGE} > ${APPLY_VOK_MAN_PAGE}.gz
    DEPENDS ${APPLY_VOK_MAN_PAGE}
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_target(apply_vok_man_page ALL DEPENDS ${APPLY_VOK_MAN_PAGE}.gz)
  set(APPLY_VOK_INSTALLED_MAN_PAGE ${APPLY_VOK_MAN_PAGE}.gz)
else()
  set(APPLY_VOK_INSTALLED_MAN_PAGE ${APPLY_VOK_MAN_PAGE})
endif()

install(TARGETS apply-vok RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${APPLY_VOK_INSTALLED_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/completions/apply-vok.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME apply-vok)
install(FILES ${PROJECT_SOURCE_DIR}/completions/_apply-vok
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
# The example of the manual page: a recipe and its eight disks.
install(FILES ${PROJECT_SOURCE_DIR}/examples/build.vok
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
foreach(disk RANGE 1 8)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/disk${disk}.dsk
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endforeach()

set(CPACK_PACKAGE_NAME apply-vok)
set(CPACK_PACKAGE_VENDOR "apply-vok maintainers")
set(CPACK_PACKAGE_CONTACT "apply-vok maintainers <maintainers@users.noreply.c-seed-809a4b09.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "apply-vok rebuilds one ROM image from eight disk images by following a
recipe in the VOK format: records that copy byte ranges of the disks,
write bytes given in hexadecimal, or repeat one byte. It reports the
SHA-256 digests that the recipe expects for the disks and the image
against the actual ones and, with --strict, turns a mismatch into an
exit status.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME apply-vok)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# The run-time dependencies are read off the binary by dpkg-shlibdeps (package dpkg-dev):
# ICU and nettle are linked statically where their archives exist, the C++ run-time
# dynamically.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_GENERATOR DEB)
include(CPack)
