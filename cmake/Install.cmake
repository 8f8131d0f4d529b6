# Where `cmake --install` and the Debian package put the program and what a desktop needs
# to offer it: the entry, the theme icons and the man page.
include(GNUInstallDirs)

install(TARGETS sonabel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The sound module, which the program finds from its own folder; it is not for other programs.
install(TARGETS sonabel_sound_module
  LIBRARY DESTINATION ${SONABEL_PRIVATE_LIBDIR})

# The entry is named by the program's reverse-DNS id, as software centres look it up from the
# AppStream metadata beside it.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/org.example.sonabel.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/org.example.sonabel.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

foreach(size 16 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/icons/hicolor/${size}x${size}/apps/sonabel.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Debian wants man pages compressed with -9 and without a time stamp (-n), so that two
# builds of the same source give the same package.
find_program(SONABEL_GZIP gzip REQUIRED)
set(sonabel_man_gz ${PROJECT_BINARY_DIR}/packaging/sonabel.1.gz)
add_custom_command(OUTPUT ${sonabel_man_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND ${SONABEL_GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/sonabel.1 > ${sonabel_man_gz}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/sonabel.1
  COMMENT "Compressing the man page")
add_custom_target(sonabel_man_page ALL DEPENDS ${sonabel_man_gz})
install(FILES ${sonabel_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
