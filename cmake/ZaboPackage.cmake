# The Debian package of the program, made by scripts/package with CPack.
# Its library dependencies are the ones dpkg-shlibdeps finds in the built
# program; the Qt plugins it loads at run time are named by hand.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zabo-icq)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Zabo-ICQ developers")
set(CPACK_PACKAGE_CONTACT "Zabo-ICQ developers <developers@zaboicq.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "instant-messaging client for the ICQ network")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Zabo-ICQ is a small and fast desktop client for the ICQ (OSCAR) network.\n\
It shows a contact list grouped into online and offline contacts, chat\n\
windows with styled text and clickable links, offline messages, directory\n\
search, user details, conversation history and unread messages in the\n\
system tray.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, xdg-utils")
set(CPACK_STRIP_FILES ON)
# Only what `cmake --install` installs for users: no tests, tools or benchmarks.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
