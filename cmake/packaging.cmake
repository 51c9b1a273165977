# Install rules and the Debian package.
#
#   cmake --install build                    bin/, the manual pages, bash and zsh completion
#   cd build && cpack -G DEB                 apply-vok_<version>_<arch>.deb, installing to /usr
#
# The version comes from project() alone: the manual page and the package take it from there.

include(GNUInstallDirs)

# The manual pages, made from their templates doc/<program>.1.in with the version filled in,
# gzipped as Debian installs manual pages.
find_program(GZIP_PROGRAM gzip)
foreach(program apply-vok vok)
  set(man_page ${PROJECT_BINARY_DIR}/doc/${program}.1)
  configure_file(${PROJECT_SOURCE_DIR}/doc/${program}.1.in ${man_page} @ONLY)
  if(GZIP_PROGRAM)
    add_custom_command(
      OUTPUT ${man_page}.gz
      COMMAND ${GZIP_PROGRAM} -9 -n -c ${man_page} > ${man_page}.gz
      DEPENDS ${man_page}
      COMMENT "Compressing the manual page of ${program}"
      VERBATIM)
    add_custom_target(${program}_man_page ALL DEPENDS ${man_page}.gz)
    set(man_page ${man_page}.gz)
  endif()
  install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # One bash script completes both programs; bash-completion loads it by either name.
  install(FILES ${PROJECT_SOURCE_DIR}/completions/vok.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME ${program})
  install(FILES ${PROJECT_SOURCE_DIR}/completions/_${program}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
endforeach()

install(TARGETS apply-vok vok RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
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
exit status. The companion program vok makes the smallest recipe that
rebuilds an image from eight disks (vok make) and verifies disks, recipe
and image without writing anything (vok check).")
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
