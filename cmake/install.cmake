# The installed tree: the programs, a manual page each, the sample catalogue with its licence and
# citation, and bash completion. Included at the end of the top CMakeLists.txt, once every
# program's target exists.

# Installed paths the programs and manual pages name (GNUInstallDirs is included at the top).
set(NTQUERY_SAMPLE ${CMAKE_INSTALL_FULL_DATADIR}/ntquery/cpti15.cat)
set(NTQUERY_DOCDIR ${CMAKE_INSTALL_FULL_DOCDIR})

foreach(program ntquery ntsearch ntimport ntserve)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# Every doc/*.1 is a manual page: its version and installed paths are filled in at configure
# time (@PROJECT_VERSION@, @NTQUERY_SAMPLE@, @NTQUERY_DOCDIR@) into build/man/.
file(GLOB NTQUERY_MAN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/doc/*.1)
set(NTQUERY_MAN_PAGES)
foreach(source ${NTQUERY_MAN_SOURCES})
  get_filename_component(page ${source} NAME)
  configure_file(${source} ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  list(APPEND NTQUERY_MAN_PAGES ${CMAKE_BINARY_DIR}/man/${page})
endforeach()
install(FILES ${NTQUERY_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
