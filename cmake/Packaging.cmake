# Installation and Debian packages (scripts/package runs cpack -G DEB).
#
#   tillora         the workstation program in /usr/lib/tillora (its Themes and Language folders
#                   beside it, where it looks for them), /usr/bin/tillora, a desktop entry, an icon
#   tillora-admin   /usr/bin/tillora-admin
#   tillora-broker  /usr/bin/tillora-broker, its systemd unit and /etc/tillora-broker/broker.ini;
#                   the package makes the system user tillora-broker that the unit runs as
#
# Each one has its copyright and changelog in /usr/share/doc/<package>. Dependencies are Debian
# 12's packages, by name.
include(GNUInstallDirs)
set(_pkg ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS tillora RUNTIME DESTINATION lib/tillora COMPONENT till)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/themes/ DESTINATION lib/tillora/Themes COMPONENT till
        FILES_MATCHING PATTERN "*.qss")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/languages/ DESTINATION lib/tillora/Language
        COMPONENT till FILES_MATCHING PATTERN "*.lng")
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
file(CREATE_LINK ../lib/tillora/tillora ${CMAKE_BINARY_DIR}/packaging/tillora SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/packaging/tillora DESTINATION bin COMPONENT till)
install(FILES ${_pkg}/tillora.desktop DESTINATION share/applications COMPONENT till)
install(FILES ${_pkg}/tillora.svg DESTINATION share/icons/hicolor/scalable/apps COMPONENT till)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/tillora COMPONENT till)
# Its copyright and its Debian changelog (gzip -9n of packaging/changelog).
install(FILES ${_pkg}/copyright ${_pkg}/changelog.Debian.gz DESTINATION share/doc/tillora COMPONENT till)

install(TARGETS tillora-admin RUNTIME DESTINATION bin COMPONENT admin)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/tillora-admin COMPONENT admin)
# Its copyright and its Debian changelog (gzip -9n of packaging/changelog).
install(FILES ${_pkg}/copyright ${_pkg}/changelog.Debian.gz DESTINATION share/doc/tillora-admin COMPONENT admin)
# The nightly backup: a timer that the package enables; its service does nothing until the
# store's address and password are in /etc/default/tillora-backup.
install(PROGRAMS ${_pkg}/backup/tillora-backup DESTINATION lib/tillora-admin COMPONENT admin)
install(FILES ${_pkg}/backup/tillora-backup.service ${_pkg}/backup/tillora-backup.timer
        DESTINATION lib/systemd/system COMPONENT admin)
install(FILES ${_pkg}/backup/tillora-backup.default DESTINATION /etc/default
        RENAME tillora-backup PERMISSIONS OWNER_READ OWNER_WRITE COMPONENT admin)
# The report web server as a service of its own user, enabled by the package; it does nothing
# until the store's address and login are in /etc/default/tillora-reports.
install(FILES ${_pkg}/reports/tillora-reports.service DESTINATION lib/systemd/system COMPONENT admin)
install(FILES ${_pkg}/reports/tillora-reports.default DESTINATION /etc/default
        RENAME tillora-reports PERMISSIONS OWNER_READ OWNER_WRITE COMPONENT admin)
install(FILES ${_pkg}/reports/reports.cfg DESTINATION /etc/tillora-reports COMPONENT admin)
# A head office's import of its stores: a timer the package installs but does not enable; the
# service does nothing until the head office's DATABASE is in /etc/default/tillora-sync, and
# reads the stores from /etc/tillora-sync/stores (both root's only).
install(PROGRAMS ${_pkg}/sync/tillora-sync DESTINATION lib/tillora-admin COMPONENT admin)
install(FILES ${_pkg}/sync/tillora-sync.service ${_pkg}/sync/tillora-sync.timer
        DESTINATION lib/systemd/system COMPONENT admin)
install(FILES ${_pkg}/sync/tillora-sync.default DESTINATION /etc/default
        RENAME tillora-sync PERMISSIONS OWNER_READ OWNER_WRITE COMPONENT admin)
install(FILES ${_pkg}/sync/stores DESTINATION /etc/tillora-sync
        PERMISSIONS OWNER_READ OWNER_WRITE COMPONENT admin)

install(TARGETS tillora-broker RUNTIME DESTINATION bin COMPONENT broker)
install(FILES ${_pkg}/tillora-broker.service DESTINATION lib/systemd/system COMPONENT broker)
install(FILES ${_pkg}/broker.ini DESTINATION /etc/tillora-broker COMPONENT broker)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/tillora-broker COMPONENT broker)
# Its copyright and its Debian changelog (gzip -9n of packaging/changelog).
install(FILES ${_pkg}/copyright ${_pkg}/changelog.Debian.gz DESTINATION share/doc/tillora-broker COMPONENT broker)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_NAME tillora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tillora developers <tillora@localhost>")
# No CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPack would put that one line in front of every
# package's description, so that all three had the same summary. The first line of each
# CPACK_DEBIAN_<COMPONENT>_DESCRIPTION is that package's summary.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL till admin broker)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(_common "libc6, libstdc++6, libqt6core6, libqt6network6, libssl3")
set(_windows "libqt6gui6, libqt6widgets6, libqt6printsupport6, libqt6charts6, libqt6opengl6, libqt6openglwidgets6")
set(_db "libfbclient2, firebird3.0-server-core, firebird3.0-common, libsodium23, libcurl4, libzip4, liblua5.4-0, libcups2, libqt6serialport6")

set(CPACK_DEBIAN_TILL_PACKAGE_NAME tillora)
set(CPACK_DEBIAN_TILL_PACKAGE_DEPENDS
    "${_common}, ${_db}, ${_windows}, libqt6dbus6, qt6-qpa-plugins, libqt6svg6, fonts-dejavu-core")
set(CPACK_DEBIAN_TILL_PACKAGE_RECOMMENDS "tillora-admin")
set(CPACK_DEBIAN_TILL_PACKAGE_CONTROL_EXTRA ${_pkg}/till/postinst)
set(CPACK_DEBIAN_TILL_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_TILL_DESCRIPTION "Tillora point-of-sale till for cashier workstations
The program on every cashier workstation of a retail shop: orders, payments,
bills and the counter devices, on the store's database.")

set(CPACK_DEBIAN_ADMIN_PACKAGE_NAME tillora-admin)
# The report command draws PDF pages and charts with the window libraries (no display needed).
set(CPACK_DEBIAN_ADMIN_PACKAGE_DEPENDS "${_common}, ${_db}, ${_windows}, qt6-qpa-plugins, firebird3.0-utils, adduser")
set(CPACK_DEBIAN_ADMIN_PACKAGE_CONTROL_EXTRA
    ${_pkg}/admin/postinst ${_pkg}/admin/prerm ${_pkg}/admin/postrm ${_pkg}/admin/conffiles)
set(CPACK_DEBIAN_ADMIN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_ADMIN_DESCRIPTION "Tillora back office command, nightly backup and report server
Creates, upgrades, backs up and checks a store's database and manages its
workers, settings and devices. With the nightly backup timer and the report
web server.")

set(CPACK_DEBIAN_BROKER_PACKAGE_NAME tillora-broker)
set(CPACK_DEBIAN_BROKER_PACKAGE_DEPENDS "${_common}, adduser, systemd")
set(CPACK_DEBIAN_BROKER_DESCRIPTION "Tillora connection broker for the store server
Gives the store's workstations their database connection in exchange for
the store's certificate, over TLS, as a systemd service.")
set(CPACK_DEBIAN_BROKER_PACKAGE_CONTROL_EXTRA
    ${_pkg}/broker/postinst ${_pkg}/broker/prerm ${_pkg}/broker/postrm ${_pkg}/broker/conffiles)
set(CPACK_DEBIAN_BROKER_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
