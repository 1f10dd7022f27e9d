# Install layout and the Debian packages (scripts/package runs cpack):
#   zuvohr         the window, the host shell, the tools, the host library,
#                  the desktop entry and icon, the settings template
#   zuvohr-office  the office layer's library and the spreadsheet bridge;
#                  the main package only recommends it
# Programs go to /usr/bin, the private libraries to /usr/lib/zuvohr (found by
# the programs' run path), data to /usr/share/zuvohr, the settings template
# to /etc/zuvohr (owner-only, a conffile), manual pages, the copyright and
# the changelog where Debian keeps them. The programs are stripped into the
# packages; their debug symbols go to the -dbgsym packages beside them.
set(ZUVO_PRIVATE_LIBDIR lib/zuvohr)
set(ZUVO_PACKAGE_VERSION 1.0.0)
set(ZUVO_PACKAGE_MAINTAINER "HR systems <hr-systems@zuvohr.example.org>" CACHE STRING
    "Maintainer of the Debian packages: name and mail address of the site's packager")
set(ZUVO_PACKAGE_VENDOR "HR systems" CACHE STRING "Holder of the copyright named in the packages")

set_target_properties(hr_common_code zuvo-shell zuvo-sql zuvo-apply zuvo-registry zuvo-message zuvo-sheet
  PROPERTIES INSTALL_RPATH "$ORIGIN/../${ZUVO_PRIVATE_LIBDIR}")
# The office's own libraries stay where the office keeps them: the office
# layer links them with that folder as its run path already, so the install
# adds nothing to it.
set_target_properties(zuvo_office PROPERTIES INSTALL_RPATH "")

install(TARGETS hr_common_code zuvo-shell zuvo-sql zuvo-apply zuvo-registry zuvo-message
  RUNTIME DESTINATION bin COMPONENT main)
install(TARGETS zuvo_dll LIBRARY DESTINATION ${ZUVO_PRIVATE_LIBDIR} COMPONENT main)
install(FILES app/desktop/zuvo-hr-common-code.svg
  DESTINATION share/icons/hicolor/scalable/apps COMPONENT main)
# The installed entry starts the host shell and the program from the path.
file(READ ${CMAKE_SOURCE_DIR}/app/desktop/zuvo-hr-common-code.desktop.in ZUVO_DESKTOP)
string(REPLACE "Exec=@EXEC@" "Exec=zuvo-shell --message-box -- hr_common_code" ZUVO_DESKTOP "${ZUVO_DESKTOP}")
file(WRITE ${CMAKE_BINARY_DIR}/package/zuvo-hr-common-code.desktop "${ZUVO_DESKTOP}")
install(FILES ${CMAKE_BINARY_DIR}/package/zuvo-hr-common-code.desktop DESTINATION share/applications COMPONENT main)
# The settings template: read and written by its owner alone, as the
# programs require of a settings file.
install(FILES db/gateway.ini DESTINATION /etc/zuvohr
  PERMISSIONS OWNER_READ OWNER_WRITE COMPONENT main)
install(FILES db/schema.sql DESTINATION share/zuvohr COMPONENT main)

install(TARGETS zuvo_office LIBRARY DESTINATION ${ZUVO_PRIVATE_LIBDIR} COMPONENT office)
install(TARGETS zuvo-sheet RUNTIME DESTINATION bin COMPONENT office)
install(FILES db/lo-profile-seed.xcu DESTINATION share/zuvohr COMPONENT office)

# Manual pages, the copyright and the changelog, compressed as Debian wants
# them (gzip -9n: no name, no time stamp, so a rebuild gives the same bytes).
set(ZUVO_MAN_MAIN hr_common_code zuvo-shell zuvo-sql zuvo-apply zuvo-registry zuvo-message)
set(ZUVO_MAN_OFFICE zuvo-sheet)
set(ZUVO_DOC_OUT ${CMAKE_BINARY_DIR}/package/doc)
configure_file(cmake/debian/copyright.in ${ZUVO_DOC_OUT}/copyright @ONLY)
configure_file(cmake/debian/changelog.in ${ZUVO_DOC_OUT}/changelog @ONLY)
set(ZUVO_DOC_GZ)
foreach(page IN LISTS ZUVO_MAN_MAIN ZUVO_MAN_OFFICE)
  add_custom_command(OUTPUT ${ZUVO_DOC_OUT}/${page}.1.gz
    COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/doc/man/${page}.1 > ${ZUVO_DOC_OUT}/${page}.1.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/doc/man/${page}.1 VERBATIM)
  list(APPEND ZUVO_DOC_GZ ${ZUVO_DOC_OUT}/${page}.1.gz)
endforeach()
add_custom_command(OUTPUT ${ZUVO_DOC_OUT}/changelog.gz
  COMMAND gzip -9n -c ${ZUVO_DOC_OUT}/changelog > ${ZUVO_DOC_OUT}/changelog.gz
  DEPENDS ${ZUVO_DOC_OUT}/changelog VERBATIM)
add_custom_target(zuvo_package_docs ALL DEPENDS ${ZUVO_DOC_GZ} ${ZUVO_DOC_OUT}/changelog.gz)
foreach(component main office)
  if(component STREQUAL main)
    set(package zuvohr)
  else()
    set(package zuvohr-office)
  endif()
  string(TOUPPER ${component} upper)
  foreach(page IN LISTS ZUVO_MAN_${upper})
    install(FILES ${ZUVO_DOC_OUT}/${page}.1.gz DESTINATION share/man/man1 COMPONENT ${component})
  endforeach()
  install(FILES ${ZUVO_DOC_OUT}/copyright ${ZUVO_DOC_OUT}/changelog.gz
    DESTINATION share/doc/${package} COMPONENT ${component})
  install(FILES cmake/debian/${package}.lintian-overrides DESTINATION share/lintian/overrides
    RENAME ${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_NAME zuvohr)
set(CPACK_PACKAGE_VERSION ${ZUVO_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT "${ZUVO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "HR common-code administration")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL main office)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# Stripped programs; their debug symbols in zuvohr-dbgsym and
# zuvohr-office-dbgsym (.ddeb), by build id.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# The maintainer scripts stand in for the packaging tool's own, which would
# run ldconfig for the private libraries; the settings template is a
# conffile, so a site's edits survive upgrades and removal.
set(CPACK_DEBIAN_MAIN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/cmake/debian/conffiles ${CMAKE_SOURCE_DIR}/cmake/debian/postinst ${CMAKE_SOURCE_DIR}/cmake/debian/postrm)
set(CPACK_DEBIAN_OFFICE_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/cmake/debian/postinst ${CMAKE_SOURCE_DIR}/cmake/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Dependencies from the shared libraries the programs load; the private
# library folder holds the host library they need.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_BINARY_DIR}/bin /usr/lib/libreoffice/program)
set(CPACK_DEBIAN_MAIN_PACKAGE_NAME zuvohr)
# Beside the libraries: a font with Hangul, Qt's own Korean texts, and the
# session bus the spreadsheet link talks over (dbus-daemon for the bus a
# program starts itself where the desktop has none).
set(CPACK_DEBIAN_MAIN_PACKAGE_DEPENDS
    "fonts-nanum | fonts-noto-cjk, qt6-translations-l10n, dbus-daemon, default-dbus-session-bus | dbus-session-bus")
set(CPACK_DEBIAN_MAIN_PACKAGE_RECOMMENDS "zuvohr-office, mariadb-client")
set(CPACK_COMPONENT_MAIN_DESCRIPTION
    "The window that administers the code groups and code values of an HR
database, one program of a suite whose host shell signs the staff member in
and whose SQL gateway guards every statement; with the host shell, the
command-line tools (one statement, the bulk apply of a workbook, the
registry and a site's database setup) and the settings template.")
set(CPACK_DEBIAN_OFFICE_PACKAGE_NAME zuvohr-office)
# The office with its Korean interface (its dialogs and messages), and the
# sandbox an uploaded workbook is read in.
set(ZUVO_OFFICE_DEPENDS "zuvohr (= ${ZUVO_PACKAGE_VERSION})" libreoffice-calc libreoffice-l10n-ko bubblewrap)
list(JOIN ZUVO_OFFICE_DEPENDS ", " CPACK_DEBIAN_OFFICE_PACKAGE_DEPENDS)
set(CPACK_COMPONENT_OFFICE_DESCRIPTION
    "The spreadsheet exchange of the HR common-code administration through the
office: the layer the window and the bulk apply load for reading and
writing workbooks (an uploaded workbook is read in a sandbox), and the bridge
that serves the spreadsheet link on the session bus. Without it the window
works and its spreadsheet buttons say so.")
include(CPack)
