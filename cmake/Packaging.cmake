# Desktop integration, manual pages, shell completion and the Debian package:
#
#   cmake --workflow --preset package   # build/morvane_<version>_amd64.deb
#
# The files come from packaging/ and assets/; what names the version or a date
# is generated into the build tree's packaging/ folder.

# The application's id: the desktop entry's file name and the software-centre
# metadata's id.
set(MORVANE_APP_ID org.morvane.Morvane)
set(MORVANE_DOCS_URL "https://example.org/morvane/docs" CACHE STRING
    "Web address under which the repository's docs/ folder is published; the software-centre metadata shows its screenshots")
set(MORVANE_MAINTAINER "The Morvane developers <morvane@example.org>" CACHE STRING
    "Maintainer named in the Debian package and its changelog")

# The release's date, in the metadata, the manual pages and the changelog:
# SOURCE_DATE_EPOCH when it is set (scripts/package sets it to the last
# commit's time), otherwise today.
string(TIMESTAMP MORVANE_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP MORVANE_CHANGELOG_DATE "%a, %d %b %Y 00:00:00 +0000" UTC)
string(TIMESTAMP morvane_release_epoch "%s" UTC)
math(EXPR morvane_release_epoch "${morvane_release_epoch} - ${morvane_release_epoch} % 86400")  # the day's start

set(morvane_packaging ${PROJECT_BINARY_DIR}/packaging)
set(morvane_docdir ${CMAKE_INSTALL_DATADIR}/doc/morvane)
find_program(MORVANE_GZIP gzip REQUIRED)
find_program(MORVANE_HELP2MAN help2man)

# Compressed as Debian wants manual pages and changelogs: the best
# compression, no name or time stamp inside.
function(morvane_gzip target file)
  add_custom_command(OUTPUT ${file}.gz
    COMMAND ${MORVANE_GZIP} -9nkf ${file}
    DEPENDS ${file} VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${file}.gz)
endfunction()

# ---------------------------------------------------------------- the window
if(MORVANE_GUI)
  install(FILES assets/${MORVANE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  set(MORVANE_METAINFO_HOMEPAGE "")
  if(MORVANE_HOME_PAGE)
    set(MORVANE_METAINFO_HOMEPAGE "<url type=\"homepage\">${MORVANE_HOME_PAGE}</url>")
  endif()
  configure_file(assets/${MORVANE_APP_ID}.metainfo.xml.in ${morvane_packaging}/${MORVANE_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${morvane_packaging}/${MORVANE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  configure_file(packaging/morvane.1.in ${morvane_packaging}/morvane.1 @ONLY)
  morvane_gzip(morvane_man ${morvane_packaging}/morvane.1)
  install(FILES ${morvane_packaging}/morvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# ---------------------------------------------------------------- morvane-cli
if(MORVANE_CLI)
  # The manual page from the program's own --help, with the sections that the
  # help does not give from packaging/morvane-cli.h2m.
  if(MORVANE_HELP2MAN)
    add_custom_command(OUTPUT ${morvane_packaging}/morvane-cli.1
      COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${morvane_release_epoch} LC_ALL=C.UTF-8
              ${MORVANE_HELP2MAN} --no-info
              --include=${PROJECT_SOURCE_DIR}/packaging/morvane-cli.h2m --output=${morvane_packaging}/morvane-cli.1
              "sh ${PROJECT_SOURCE_DIR}/packaging/morvane-cli-help.sh $<TARGET_FILE:morvane-cli>"
      DEPENDS morvane-cli packaging/morvane-cli.h2m packaging/morvane-cli-help.sh
      COMMENT "Writing the manual page morvane-cli(1) from morvane-cli --help" VERBATIM)
    morvane_gzip(morvane_cli_man ${morvane_packaging}/morvane-cli.1)
    install(FILES ${morvane_packaging}/morvane-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    message(WARNING "help2man not found: no manual page for morvane-cli (scripts/deps installs it)")
  endif()

  # Where bash-completion looks for a command's completion, under the
  # install prefix (what pkg-config's completionsdir of bash-completion gives
  # for /usr).
  install(FILES packaging/morvane-cli.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME morvane-cli)
endif()

# ---------------------------------------------------------------- Debian
configure_file(packaging/changelog.in ${morvane_packaging}/changelog @ONLY)
morvane_gzip(morvane_changelog ${morvane_packaging}/changelog)
install(FILES packaging/copyright ${morvane_packaging}/changelog.gz DESTINATION ${morvane_docdir})
# Only in the package: cmake --install leaves it out.
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME morvane
        COMPONENT debian EXCLUDE_FROM_ALL)

# The package is Morvane's own build's, not that of a project including it.
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME morvane)
set(CPACK_PACKAGE_VENDOR "The Morvane developers")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Everything that cmake --install puts in place, and the Debian-only files.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/"
                                 "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MORVANE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's texts are Chinese: a font that has them, and Qt's own dialogs
# in Chinese; emoji in colour; the home-page links open the browser through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk, fonts-noto-color-emoji, qt6-translations-l10n, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
if(MORVANE_HOME_PAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${MORVANE_HOME_PAGE}")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert text to UTF-16 code numbers and back, as you type")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [[Morvane turns text into a list of its UTF-16 code numbers, and such a list
back into text: "Hi" becomes "#72#105" in decimal or "#0048#0069" in
hexadecimal, with "#" or any other separator before every code.

The window shows the text and its codes side by side and converts each edit
of either side at once; the caret or selection in one lights up what belongs
to it in the other. Its texts are in Simplified Chinese.

morvane-cli does the same for files and pipes, in any encoding that iconv
knows.]])
include(CPack)
