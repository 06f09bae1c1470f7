# The installed layout (Linux conventions) and the Debian package (CPack).
#
#   /usr/bin                      Brindle, brindle-login, brindle-cli, brindle-admin
#   /usr/lib/<multiarch>          libQuillon, libQEL_CardReader, libMarrowgate (and its libMarrowgate.so link
#                                 and header, for the host programs that load it)
#   /usr/share/brindle/manual     the manual the help action opens
#   /usr/share/applications, /usr/share/metainfo, /usr/share/icons/hicolor, /usr/share/man/man1
#   /usr/share/doc/brindle        copyright and changelog
#
# Installed programs carry no RPATH: CMake drops the build tree's on install and the libraries sit in the
# linker's own folder.
include(GNUInstallDirs)
# The documentation folder is the package's, not the project's.
set(BRINDLE_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/brindle)

set(BRINDLE_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(BRINDLE_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)

foreach(program Brindle brindle-login brindle-cli brindle-admin)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endforeach()
# Only the programs bind these two: no development link.
install(TARGETS Quillon QEL_CardReader LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)
install(TARGETS Marrowgate LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/marrowgate/include/Marrowgate.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/manual/ DESTINATION ${CMAKE_INSTALL_DATADIR}/brindle/manual)

# Desktop entry, AppStream metainfo and the icon theme's pictures, all from packaging/.
install(FILES ${BRINDLE_PACKAGING_DIR}/org.brindle.Brindle.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${BRINDLE_PACKAGING_DIR}/org.brindle.Brindle.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${BRINDLE_PACKAGING_DIR}/icons/brindle.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

find_program(RSVG_CONVERT rsvg-convert)
find_program(HELP2MAN help2man)
find_program(GZIP gzip)
if(RSVG_CONVERT)
    set(icons_default ON)
else()
    set(icons_default OFF)
endif()
option(BRINDLE_ICONS "Render the icon theme's PNG sizes from packaging/icons/brindle.svg (rsvg-convert)"
       ${icons_default})
# The man pages run the programs: a sanitizer build would report at their exit, so those builds leave them out.
if(HELP2MAN AND GZIP AND NOT BRINDLE_SANITIZE AND NOT BRINDLE_FUZZ)
    set(manpages_default ON)
else()
    set(manpages_default OFF)
endif()
option(BRINDLE_MANPAGES "Generate the man pages from the programs' --help (help2man)" ${manpages_default})

if(BRINDLE_ICONS)
    if(NOT RSVG_CONVERT)
        message(FATAL_ERROR "BRINDLE_ICONS needs rsvg-convert (Debian package librsvg2-bin)")
    endif()
    set(icon_files)
    foreach(size 16 22 24 32 48 64 128 256)
        set(png ${BRINDLE_PACKAGING_OUT}/icons/${size}x${size}/brindle.png)
        add_custom_command(
            OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${BRINDLE_PACKAGING_OUT}/icons/${size}x${size}
            COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${BRINDLE_PACKAGING_DIR}/icons/brindle.svg
            DEPENDS ${BRINDLE_PACKAGING_DIR}/icons/brindle.svg
            VERBATIM)
        list(APPEND icon_files ${png})
        install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    add_custom_target(brindle-icons ALL DEPENDS ${icon_files})
endif()

# One source per man page: the program's own --help, completed by its include file in packaging/man/. Brindle
# answers no --help (its arguments come from the launcher), so its page is written by hand.
set(man_files)
if(BRINDLE_MANPAGES)
    if(NOT HELP2MAN OR NOT GZIP)
        message(FATAL_ERROR "BRINDLE_MANPAGES needs help2man and gzip")
    endif()
    foreach(program brindle-cli brindle-admin brindle-login)
        if(NOT TARGET ${program})
            continue()
        endif()
        set(page ${BRINDLE_PACKAGING_OUT}/man/${program}.1)
        set(include_file ${BRINDLE_PACKAGING_DIR}/man/${program}.h2m)
        # help2man names the page after the file it runs: a wrapper of the program's name bounds the run, so a
        # program that opened a window instead of answering cannot hang the build. The offscreen platform lets
        # a Qt program answer --help without a display.
        set(wrapper ${BRINDLE_PACKAGING_OUT}/man-run/${program})
        file(GENERATE OUTPUT ${wrapper} CONTENT "#!/bin/sh\nexec timeout 60 \"$<TARGET_FILE:${program}>\" \"$@\"\n"
             FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        add_custom_command(
            OUTPUT ${page}.gz
            COMMAND ${CMAKE_COMMAND} -E make_directory ${BRINDLE_PACKAGING_OUT}/man
            COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 ${HELP2MAN} --locale=C.UTF-8
                    --no-info --no-discard-stderr --section=1 --source=Brindle --version-string=${PROJECT_VERSION}
                    --include=${include_file} --output=${page} ${wrapper}
            COMMAND ${GZIP} -9nf ${page}
            DEPENDS ${program} ${include_file}
            VERBATIM)
        list(APPEND man_files ${page}.gz)
        install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endforeach()
endif()
if(TARGET Brindle AND GZIP)
    set(page ${BRINDLE_PACKAGING_OUT}/man/Brindle.1.gz)
    add_custom_command(
        OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${BRINDLE_PACKAGING_OUT}/man
        COMMAND ${GZIP} -9nc ${BRINDLE_PACKAGING_DIR}/man/Brindle.1 > ${page}
        DEPENDS ${BRINDLE_PACKAGING_DIR}/man/Brindle.1)
    list(APPEND man_files ${page})
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
if(man_files)
    add_custom_target(brindle-manpages ALL DEPENDS ${man_files})
endif()

# Debian wants the changelog compressed and the copyright file plain, both under /usr/share/doc/<package>.
if(GZIP)
    set(changelog ${BRINDLE_PACKAGING_OUT}/changelog.gz)
    add_custom_command(
        OUTPUT ${changelog}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${BRINDLE_PACKAGING_OUT}
        COMMAND ${GZIP} -9nc ${BRINDLE_PACKAGING_DIR}/debian/changelog > ${changelog}
        DEPENDS ${BRINDLE_PACKAGING_DIR}/debian/changelog)
    add_custom_target(brindle-changelog ALL DEPENDS ${changelog})
    install(FILES ${changelog} DESTINATION ${BRINDLE_DOCDIR})
endif()
install(FILES ${BRINDLE_PACKAGING_DIR}/debian/copyright DESTINATION ${BRINDLE_DOCDIR})

# Everything the package holds, so a package build need not build the tests, tools and benchmarks (configure
# it with CMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON and build this target).
add_custom_target(brindle-package-files)
foreach(target Brindle brindle-login brindle-cli brindle-admin Quillon QEL_CardReader Marrowgate brindle-icons
               brindle-manpages brindle-changelog)
    if(TARGET ${target})
        add_dependencies(brindle-package-files ${target})
    endif()
endforeach()

if(BRINDLE_BUILD_TESTS)
    add_test(NAME PackagingInstalledLayout
             COMMAND bash ${BRINDLE_PACKAGING_DIR}/tests/check-install.sh ${CMAKE_BINARY_DIR})
endif()

include(${BRINDLE_PACKAGING_DIR}/Package.cmake)
