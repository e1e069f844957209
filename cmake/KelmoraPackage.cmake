# Installing Kelmora like any Debian program, and its Debian package (CPack):
#   cmake --install build --prefix /usr     or     scripts/package.sh
# The programs go to bin/; the manual pages and the bash completion, written at build time
# from kelmora-cli's own help by kelmora_manuals; the desktop entry, its icon and the
# AppStream metainfo; the README, the copyright and the changelog in doc/kelmora/.
include(GNUInstallDirs)

set(KELMORA_APP_ID org.kelmora.Kelmora)
set(KELMORA_SHARE ${PROJECT_BINARY_DIR}/share)

# The manual pages and the completion, from the same help text that kelmora-cli prints.
add_executable(kelmora_manuals app/kelmora-cli/manual/make_manuals.cpp)
target_link_libraries(kelmora_manuals PRIVATE kelmora_cli)
add_custom_command(
  OUTPUT ${KELMORA_SHARE}/kelmora-cli.1.gz ${KELMORA_SHARE}/kelmora.1.gz
         ${KELMORA_SHARE}/kelmora-cli.bash-completion
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KELMORA_SHARE}
  COMMAND kelmora_manuals ${KELMORA_SHARE} ${PROJECT_VERSION}
  COMMAND gzip -9nf ${KELMORA_SHARE}/kelmora-cli.1 ${KELMORA_SHARE}/kelmora.1
  DEPENDS kelmora_manuals
  COMMENT "Writing the manual pages and the bash completion")
add_custom_target(kelmora_manual_pages ALL
  DEPENDS ${KELMORA_SHARE}/kelmora-cli.1.gz ${KELMORA_SHARE}/kelmora.1.gz
          ${KELMORA_SHARE}/kelmora-cli.bash-completion)

# The desktop entry runs the installed program, which asks for the data folder.
set(KELMORA "kelmora")
configure_file(data/kelmora.desktop.in ${KELMORA_SHARE}/${KELMORA_APP_ID}.desktop @ONLY)
configure_file(data/kelmora.metainfo.xml.in ${KELMORA_SHARE}/${KELMORA_APP_ID}.metainfo.xml @ONLY)
# The changelog of this version (a native package's changelog.gz), compressed as the
# policy asks.
string(TIMESTAMP KELMORA_BUILD_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(data/changelog.Debian.in ${KELMORA_SHARE}/changelog.Debian @ONLY)
add_custom_command(
  OUTPUT ${KELMORA_SHARE}/changelog.gz
  COMMAND gzip -9nc ${KELMORA_SHARE}/changelog.Debian > ${KELMORA_SHARE}/changelog.gz
  DEPENDS ${KELMORA_SHARE}/changelog.Debian)
add_custom_target(kelmora_changelog ALL DEPENDS ${KELMORA_SHARE}/changelog.gz)

install(TARGETS kelmora-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET kelmora)
  install(TARGETS kelmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${KELMORA_SHARE}/${KELMORA_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${KELMORA_SHARE}/${KELMORA_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES data/kelmora.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${KELMORA_SHARE}/kelmora.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${KELMORA_SHARE}/kelmora-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${KELMORA_SHARE}/kelmora-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME kelmora-cli)
set(KELMORA_DOC ${CMAKE_INSTALL_DATADIR}/doc/kelmora)
install(FILES README.md data/copyright ${KELMORA_SHARE}/changelog.gz
        DESTINATION ${KELMORA_DOC})

# The Debian package: its library dependencies worked out from the programs by
# dpkg-shlibdeps; the office suite only recommended (macros and conversions need it).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kelmora developers <kelmora@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop manager of small relational tables in text files")
set(CPACK_PACKAGE_DESCRIPTION
    "Kelmora keeps small relational tables as plain fixed-length text files, one\n"
    "folder of tables shared by several users. Its window shows one page per table:\n"
    "rows read in key or index order, insert, update, delete and restore, table\n"
    "definitions, passwords, encryption and joins, with text, spreadsheet and\n"
    "document exchange. kelmora-cli does the same from a shell.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window needs a platform plugin, which its libraries only recommend.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "libreoffice-calc-nogui | libreoffice-calc, libreoffice-writer-nogui | libreoffice-writer, libreoffice-script-provider-python")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Only the programs and their files: not the test helpers that a subproject may install.
set(CPACK_DEB_COMPONENT_INSTALL OFF)
include(CPack)
