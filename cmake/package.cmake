# Install layout and the Debian packages (scripts/package runs cpack):
#   zuvohr         the window, the host shell, the tools, the host library,
#                  the desktop entry and icon, the settings template
#   zuvohr-office  the office layer's library and the spreadsheet bridge;
#                  the main package only recommends it
# Programs go to /usr/bin, the private libraries to /usr/lib/zuvohr (found by
# the programs' run path), data to /usr/share/zuvohr, the settings template
# to /etc/zuvohr (owner-only).
set(ZUVO_PRIVATE_LIBDIR lib/zuvohr)

set_target_properties(hr_common_code zuvo-shell zuvo-sql zuvo-apply zuvo-registry zuvo-message zuvo-sheet
  PROPERTIES INSTALL_RPATH "$ORIGIN/../${ZUVO_PRIVATE_LIBDIR}")
# The office's own libraries stay where the office keeps them.
set_target_properties(zuvo_office PROPERTIES INSTALL_RPATH "/usr/lib/libreoffice/program")
set_target_properties(zuvo-sheet PROPERTIES INSTALL_RPATH "$ORIGIN/../${ZUVO_PRIVATE_LIBDIR}:/usr/lib/libreoffice/program")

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

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_NAME zuvohr)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_CONTACT "HR systems <hr-systems@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "HR common-code administration")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL main office)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# Dependencies from the shared libraries the programs load; the private
# library folder holds the host library they need.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_BINARY_DIR}/bin /usr/lib/libreoffice/program)
set(CPACK_DEBIAN_MAIN_PACKAGE_NAME zuvohr)
set(CPACK_DEBIAN_MAIN_PACKAGE_RECOMMENDS "zuvohr-office, mariadb-client")
set(CPACK_COMPONENT_MAIN_DESCRIPTION "HR common-code administration: the window, the host shell and the tools")
set(CPACK_DEBIAN_OFFICE_PACKAGE_NAME zuvohr-office)
set(CPACK_DEBIAN_OFFICE_PACKAGE_DEPENDS "zuvohr (= 1.0.0), libreoffice-calc, bubblewrap")
set(CPACK_COMPONENT_OFFICE_DESCRIPTION "HR common-code administration: the spreadsheet exchange through the office")
include(CPack)
