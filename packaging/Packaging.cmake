# Installing Tavero (make install) and its Debian package (make package).
#
# The program finds everything it loads at run time relative to its own
# binary: the web-view module in ../lib/tavero/modules, the documentation in
# ../share/doc/tavero; pictures and icons are compiled in.
include(GNUInstallDirs)

set(TAVERO_PACKAGING ${CMAKE_CURRENT_SOURCE_DIR}/packaging)

install(TARGETS tavero tavero-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${TAVERO_PACKAGING}/tavero-kiosk DESTINATION ${CMAKE_INSTALL_BINDIR})
# The customer display box's service, off until turned on, and its account.
# The unit names the kiosk command where this install puts it.
install(CODE "
    file(READ \"${TAVERO_PACKAGING}/tavero-kiosk.service\" unit)
    string(REPLACE \"/usr/bin/tavero-kiosk\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tavero-kiosk\" unit \"\${unit}\")
    file(WRITE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/tavero-kiosk.service\" \"\${unit}\")
    message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/tavero-kiosk.service\")")
install(FILES ${TAVERO_PACKAGING}/tavero-kiosk.sysusers DESTINATION lib/sysusers.d
        RENAME tavero-kiosk.conf)
install(FILES ${TAVERO_PACKAGING}/tavero-kiosk.tmpfiles DESTINATION lib/tmpfiles.d
        RENAME tavero-kiosk.conf)
# One level below lib/tavero: a private module, outside what ldconfig looks at.
install(TARGETS tavero_webview LIBRARY DESTINATION lib/tavero/modules)
install(FILES ${TAVERO_PACKAGING}/tavero.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${TAVERO_PACKAGING}/com.vantrel.tavero.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES README.md COMMANDS.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The icon, drawn at each size of the icon theme.
add_executable(tavero-icon ${TAVERO_PACKAGING}/RenderIcon.cpp)
target_link_libraries(tavero-icon PRIVATE Qt6::Gui)
set(TAVERO_ICONS)
foreach(size 16 24 32 48 64 128 256)
    set(icon ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}/tavero.png)
    add_custom_command(OUTPUT ${icon}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}
        COMMAND tavero-icon ${size} ${icon}
        DEPENDS tavero-icon VERBATIM)
    list(APPEND TAVERO_ICONS ${icon})
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Manual pages, compressed as Debian keeps them.
set(TAVERO_MANPAGES)
foreach(page tavero tavero-render tavero-kiosk)
    set(gz ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.1.gz)
    add_custom_command(OUTPUT ${gz}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
        COMMAND gzip -9 -n -c ${TAVERO_PACKAGING}/${page}.1 > ${gz}
        DEPENDS ${TAVERO_PACKAGING}/${page}.1)
    list(APPEND TAVERO_MANPAGES ${gz})
    install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_target(tavero_install_files ALL DEPENDS ${TAVERO_ICONS} ${TAVERO_MANPAGES})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavero)
set(CPACK_PACKAGE_VENDOR Vantrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "virtual customer pole display for point-of-sale programs")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Tavero stands in for the two-line customer pole display of a till: the\n"
    "point-of-sale program sends the bytes it would send to the display, over TCP,\n"
    "a virtual serial port or a serial cable, and Tavero shows them full screen on\n"
    "the customer's monitor.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vantrel")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The libraries the binaries link come from the binaries themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The face the display is designed for; any other works, less well.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-liberation2)
# The customer display box runs Tavero in this compositor.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS cage)
# Makes the kiosk service's account.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${TAVERO_PACKAGING}/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
