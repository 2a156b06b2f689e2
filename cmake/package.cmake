# What comes with the program, and the Debian package (make package, or cpack in the build
# folder): the tutorial and the condition help, both written by the program itself at build
# time into <build>/lib/, the icon, the menu entry, the AppStream metainfo, the manual page and
# the demo workbooks.
include(GNUInstallDirs)

set(MARROWIN_MAINTAINER "Marrowin developers <marrowin-dev@example.org>" CACHE STRING
    "Maintainer field of the Debian package")
set(MARROWIN_DATA ${CMAKE_SOURCE_DIR}/data)
set(MARROWIN_TUTORIAL "${CMAKE_BINARY_DIR}/lib/《Marrowin(Quorvel)V1.0》教程.pdf")
set(MARROWIN_CONDITION_HELP "${CMAKE_BINARY_DIR}/lib/条件表达式说明.pdf")
file(GLOB_RECURSE MARROWIN_DEMO_FILES CONFIGURE_DEPENDS ${MARROWIN_DATA}/demo/*.xlsx ${MARROWIN_DATA}/demo/*.xls)

# The tutorial walks the windows through the demo workbooks offscreen and photographs them.
# The whole windows of its steps go to <build>/screenshots/100/, and the same walk at 150 %
# (QT_SCALE_FACTOR=1.5) to <build>/screenshots/150/: one PNG a step, to look the windows over
# at both sizes (nothing clipped); neither folder is installed.
set(MARROWIN_SCREENSHOTS ${CMAKE_BINARY_DIR}/screenshots)
add_custom_command(OUTPUT ${MARROWIN_TUTORIAL} ${MARROWIN_CONDITION_HELP} ${MARROWIN_SCREENSHOTS}/100/1-launcher.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/lib
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=1
            $<TARGET_FILE:marrowin> --write-tutorial ${MARROWIN_TUTORIAL} --demo ${MARROWIN_DATA}/demo
            --windows ${MARROWIN_SCREENSHOTS}/100
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:marrowin> --write-condition-help ${MARROWIN_CONDITION_HELP}
    DEPENDS marrowin ${MARROWIN_DEMO_FILES}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    COMMENT "Writing the tutorial and the condition help"
    VERBATIM)
add_custom_command(OUTPUT ${MARROWIN_SCREENSHOTS}/150/1-launcher.png
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=1.5
            $<TARGET_FILE:marrowin> --write-windows ${MARROWIN_SCREENSHOTS}/150 --demo ${MARROWIN_DATA}/demo
    DEPENDS marrowin ${MARROWIN_DEMO_FILES}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    COMMENT "Photographing the windows at 150 %"
    VERBATIM)
add_custom_target(marrowin_docs ALL
    DEPENDS ${MARROWIN_TUTORIAL} ${MARROWIN_CONDITION_HELP} ${MARROWIN_SCREENSHOTS}/100/1-launcher.png
            ${MARROWIN_SCREENSHOTS}/150/1-launcher.png)

# Debian wants the changelog and the manual page compressed, reproducibly.
set(MARROWIN_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/package/changelog.gz)
set(MARROWIN_MANPAGE_GZ ${CMAKE_BINARY_DIR}/package/marrowin.1.gz)
add_custom_command(OUTPUT ${MARROWIN_CHANGELOG_GZ} ${MARROWIN_MANPAGE_GZ}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package
    COMMAND sh -c "gzip -9nc \"$0\" > \"$1\" && gzip -9nc \"$2\" > \"$3\""
            ${MARROWIN_DATA}/debian/changelog ${MARROWIN_CHANGELOG_GZ}
            ${MARROWIN_DATA}/debian/marrowin.1 ${MARROWIN_MANPAGE_GZ}
    DEPENDS ${MARROWIN_DATA}/debian/changelog ${MARROWIN_DATA}/debian/marrowin.1
    VERBATIM)
add_custom_target(marrowin_package_files ALL DEPENDS ${MARROWIN_CHANGELOG_GZ} ${MARROWIN_MANPAGE_GZ})

# Relocations read-only and bound at start, as Debian builds its programs.
target_link_options(marrowin PRIVATE -Wl,-z,relro -Wl,-z,now)
install(TARGETS marrowin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(MARROWIN_SHARE ${CMAKE_INSTALL_DATADIR}/marrowin)
install(FILES ${MARROWIN_DATA}/vrel.ico DESTINATION ${MARROWIN_SHARE})
install(FILES ${MARROWIN_TUTORIAL} ${MARROWIN_CONDITION_HELP} DESTINATION ${MARROWIN_SHARE}/lib)
install(DIRECTORY ${MARROWIN_DATA}/demo/ DESTINATION ${MARROWIN_SHARE}/demo
        FILES_MATCHING PATTERN "*.xlsx" PATTERN "*.xls")
install(FILES ${MARROWIN_DATA}/marrowin.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${MARROWIN_DATA}/marrowin.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${MARROWIN_DATA}/icons/marrowin.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${MARROWIN_DATA}/icons/hicolor/${size}x${size}/apps/marrowin.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${MARROWIN_DATA}/debian/copyright ${MARROWIN_CHANGELOG_GZ}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/marrowin)
install(FILES ${MARROWIN_MANPAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME marrowin)
set(CPACK_PACKAGE_VERSION ${MARROWIN_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "extract, compare, look up and merge data of many workbooks")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MARROWIN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The interface is Chinese: without a CJK font it shows boxes, and without Qt's own Chinese
# translation the dialogs' standard buttons (是/否/确定/取消) and the file dialogs speak English.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, qttranslations5-l10n")
# The tutorial and the condition help open in the desktop's PDF viewer.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
# The synopsis comes from the summary above; CPack puts a blank before every line of this.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Marrowin is a desktop program (Chinese interface) for office work with many
spreadsheet workbooks of one and the same layout, such as one report form
filled in by many units. It reads xls, xlsx and et workbooks and writes every
result as a new xlsx workbook, without formulas or macros:
 - cell extraction: named cells from every workbook of a folder, optionally
   filtered, or chosen columns gathered side by side;
 - two-table lookup: the rows two tables share and the rows that differ, or
   the values of one table looked up in the other;
 - merge: the data rows of every workbook of a folder that fits a template,
   stacked into one workbook.
The same jobs run as command-line verbs for scripts. A Chinese tutorial and
demo workbooks come with it.")
include(CPack)
