# A Debian package of the installed tree: `cpack -G DEB` in a configured build folder
# (scripts/package.sh does the whole round).
set(CPACK_PACKAGE_NAME sonabel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Sonabel project")
set(CPACK_PACKAGE_CONTACT "The Sonabel project <sonabel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "WAV file browser and player with a Japanese interface")
set(CPACK_PACKAGE_DESCRIPTION
  "Sonabel lists the WAV files of a folder, plays one at a click, shows its sample rate, bit depth and channel mode, and copies or deletes it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME sonabel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Sonabel project <sonabel@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links come from dpkg-shlibdeps; what no link can reveal is
# listed here: the Japanese faces the windows ask for, and Qt's platform plugins, which
# are loaded at run time (qt6-wayland's, without which a Wayland desktop shows the window
# through XWayland).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, fonts-ipafont-mincho, qt6-qpa-plugins, qt6-wayland")

set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
