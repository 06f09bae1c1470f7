# The Debian package brindle_<version>_<arch>.deb (cpack -G DEB in a Release build configured with
# CMAKE_INSTALL_PREFIX=/usr; scripts/build-package.sh does all of it).
set(BRINDLE_PACKAGE_MAINTAINER "Brindle developers <brindle@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brindle)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Brindle developers")
set(CPACK_PACKAGE_CONTACT ${BRINDLE_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                               WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${BRINDLE_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "remote VAT declaration client for taxpayers (远程抄报税系统)")
set(CPACK_PACKAGE_DESCRIPTION
    "Brindle is the desktop client with which a taxpayer declares the
value-added-tax invoice data of each period: it reads the tax IC card in a USB
card reader (any PC/SC reader) and the USB tax disk, uploads the declaration
step by step to the tax platform server over HTTP or HTTPS, fetches the
acceptance result and performs the clear-card unlock.

The package holds the sign-in window brindle-login (started from the desktop
entry), the main program Brindle, the console programs brindle-cli and
brindle-admin, the libraries Quillon (USB tax disk I/O), Marrowgate (tax data
transfer for host programs) and QEL_CardReader (the card reader over PC/SC),
and the manual in Chinese.")

# The libraries' own dependencies from their ELF needs, plus what is loaded or started at run time: a CJK font
# (Chinese must not render as boxes), the PC/SC daemon the card reader library talks to, the Song and Kai
# faces of the forms, Qt's Chinese texts, and xdg-open for files where the desktop has no handler of its own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs' own libraries are found in the package being made (dpkg-shlibdeps runs in its staging root).
string(REGEX REPLACE "^/" "" staged_libdir "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${staged_libdir})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-zenhei | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pcscd, fonts-arphic-uming, fonts-arphic-ukai, qt6-translations-l10n, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
