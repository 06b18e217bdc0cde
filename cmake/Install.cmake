# Where an installation puts things, relative to its prefix, and how an installed program finds
# them from its own folder: the installed tree can be moved as a whole, and never refers back to
# the source or build tree.
include(GNUInstallDirs)

set(KESTRIN_DATADIR ${CMAKE_INSTALL_DATADIR}/kestrin)
# Private modules: not for other programs, so outside the linker's folders, as Debian keeps a
# package's own libraries (/usr/lib/kestrin).
set(KESTRIN_MODULEDIR lib/kestrin)
file(RELATIVE_PATH KESTRIN_BIN_TO_LIB /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
file(RELATIVE_PATH KESTRIN_BIN_TO_DATA /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${KESTRIN_DATADIR})
file(RELATIVE_PATH KESTRIN_BIN_TO_MODULES /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${KESTRIN_MODULEDIR})
set(KESTRIN_PROGRAM_RPATH "$ORIGIN/${KESTRIN_BIN_TO_LIB}" "$ORIGIN/${KESTRIN_BIN_TO_MODULES}")

# A system package (prefix /usr) keeps its settings in /etc and its unit in /lib/systemd/system,
# as Debian 12 does (where dh_installsystemd looks for it); any other prefix keeps them inside
# itself, so a trial install never writes outside its folder.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(KESTRIN_CONFDIR /etc/kestrin)
  set(KESTRIN_UNITDIR /lib/systemd/system)
else()
  set(KESTRIN_CONFDIR ${CMAKE_INSTALL_SYSCONFDIR}/kestrin)
  set(KESTRIN_UNITDIR lib/systemd/system)
endif()

# Build only what the package needs (no tests, benchmarks or fuzzers).
option(KESTRIN_TESTS "Build the tests" ON)
