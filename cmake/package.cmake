# The Debian package of the installed tree (cmake/install.cmake): `cpack -G DEB` in a build
# configured with CMAKE_INSTALL_PREFIX=/usr makes ntquery_VERSION_ARCH.deb. scripts/package
# does exactly that, with Debian's hardening flags.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ntquery)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the ntquery developers")
set(CPACK_PACKAGE_CONTACT ${NTQUERY_MAINTAINER})
# The package installs where the programs were built to look (their --help names the sample).
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # ntquery_1.0.0_amd64.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${NTQUERY_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link, found by dpkg-shlibdeps from the binaries themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The description's synopsis, then its text; no double quotes (cpack would cut the text there).
set(NTQUERY_SERVE_DESCRIPTION "")
if(TARGET ntserve)
  set(NTQUERY_SERVE_DESCRIPTION "
 - ntserve serves a catalogue as a standard FDSN event web service on the
   local machine, with a map page.")
endif()
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "search a fixed-column catalogue of Italian earthquakes
Tools over an earthquake catalogue in the NT 4.1 format: one plain text file,
one event per line in 27 fixed-column fields (date, epicentral area,
intensities, location, seismogenic zone, magnitudes, depth).
 - ntquery is a full-screen terminal program: pick a search from a menu and
   read a paged, coloured report on the screen or send it to the printer.
 - ntsearch runs the same searches from the command line and writes the
   printed report, CSV, GeoJSON and other exchange formats.
 - ntimport turns a comma-separated catalogue such as CPTI15 into the
   fixed-column format.${NTQUERY_SERVE_DESCRIPTION}
The sample catalogue CPTI15 version 4.0 (INGV, CC BY 4.0), 4,894 events from
1005 to 2020, is installed as ${NTQUERY_SAMPLE}.")

include(CPack)
