# The Debian package of the packager (`make package`): what `cmake --install`
# puts in place, under /usr. Its library dependencies are found by
# dpkg-shlibdeps from the mksetup binary.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mksetup)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${SETUP_PUBLISHER_NAME}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Packager of self-extracting Windows setup programs")
set(CPACK_PACKAGE_DESCRIPTION
    "mksetup turns a folder of files and a manifest into one self-extracting Windows setup program, which is also the product's uninstaller. The 32-bit and 64-bit runtimes come with it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${SETUP_PUBLISHER_URL})
set(CPACK_STRIP_FILES ON)
# `mksetup art` and `init` draw text in a font that fontconfig finds; the
# libraries come through dpkg-shlibdeps, the font is asked for by name.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
# `mksetup test` runs setups under Wine on a virtual display; everything else
# works without them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wine, xvfb")
include(CPack)
