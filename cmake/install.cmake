# The installed tree: the programs, a manual page each, the sample catalogue with its licence and
# citation, and bash completion. Included at the end of the top CMakeLists.txt, once every
# program's target exists. cmake/package.cmake makes a Debian package of the same tree.
#
#   bin/ntquery ntsearch ntimport ntserve
#   share/man/man1/PROGRAM.1.gz
#   share/ntquery/cpti15.cat                    the sample, imported from data/ at build time
#   share/doc/ntquery/README.cpti15.md          the sample's source, licence and citation
#   share/doc/ntquery/copyright, changelog.gz
#   share/bash-completion/completions/ntsearch, ntserve, ntimport

# Installed paths that the programs' --help and the manual pages name (GNUInstallDirs is
# included at the top, and NTQUERY_SAMPLE is a compile definition there).
set(NTQUERY_DOCDIR ${CMAKE_INSTALL_FULL_DOCDIR})
set(NTQUERY_MAINTAINER "ntquery maintainers <maintainers@users.noreply.c-seed-c8ce3cf7.example>"
    CACHE STRING "The maintainer named by the Debian package and its changelog")

set(NTQUERY_PROGRAMS)
foreach(program ntquery ntsearch ntimport ntserve)
  if(TARGET ${program})
    list(APPEND NTQUERY_PROGRAMS ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# Every doc/*.1 is a manual page: its version and installed paths are filled in at configure
# time (@PROJECT_VERSION@, @NTQUERY_SAMPLE@, @NTQUERY_DOCDIR@) into build/man/, and it is
# installed compressed, as Debian's policy wants. Text files of the package's documentation are
# compressed alike (gzip -n: no time stamp, so the bytes depend only on the text).
function(ntquery_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND gzip -9nc ${source} > ${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()

file(GLOB NTQUERY_MAN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/doc/*.1)
set(NTQUERY_INSTALLED_DOCS)
foreach(source ${NTQUERY_MAN_SOURCES})
  get_filename_component(page ${source} NAME)
  configure_file(${source} ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  ntquery_gzip(${CMAKE_BINARY_DIR}/man/${page} ${CMAKE_BINARY_DIR}/man/${page}.gz)
  list(APPEND NTQUERY_INSTALLED_DOCS ${CMAKE_BINARY_DIR}/man/${page}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

configure_file(${CMAKE_SOURCE_DIR}/doc/changelog ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
ntquery_gzip(${CMAKE_BINARY_DIR}/doc/changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz)
list(APPEND NTQUERY_INSTALLED_DOCS ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_target(installed_docs ALL DEPENDS ${NTQUERY_INSTALLED_DOCS})

install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz ${CMAKE_SOURCE_DIR}/doc/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/data/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME README.cpti15.md)

# The sample catalogue the build imports (the target sample_catalogue makes it).
install(FILES ${CMAKE_BINARY_DIR}/cpti15.cat DESTINATION ${CMAKE_INSTALL_DATADIR}/ntquery)

# One completion script serves every tool with options: it reads the options from the tool's
# own --help, so it stays true as options are added.
foreach(tool ntsearch ntserve ntimport)
  if(TARGET ${tool})
    install(FILES ${CMAKE_SOURCE_DIR}/completion/ntquery-tools.bash
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${tool})
  endif()
endforeach()

if(NTQUERY_TESTS)
  # The installed tree under any prefix; the manual pages as built; completion of the tools'
  # options; the Debian package, built, unpacked and run (it builds in build-package/, once for
  # every build folder that runs it, so it may take the time of a build).
  foreach(check install man_pages completion)
    add_test(NAME ${check} COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/${check}_test.sh ${CMAKE_BINARY_DIR})
  endforeach()
  add_test(NAME package COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/package_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(package PROPERTIES TIMEOUT 900)
endif()
