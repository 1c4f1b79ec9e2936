# Install-time half of the desktop entry (dist/CMakeLists.txt includes it through install(CODE)).
#
# The entry's Exec names the launcher by its absolute path under the prefix that is being
# installed to now, not the one configured: `cmake --install --prefix X` must give an entry that
# starts X's launcher, whatever X is and whether X is on PATH. DESTDIR is a staging folder,
# not part of that path; file(INSTALL) adds it when it writes.
#
# Given by the caller: BRINKMOOR_DESKTOP_TEMPLATE, BRINKMOOR_DESKTOP_STAGED (where to write the
# filled entry first), BRINKMOOR_BINDIR and BRINKMOOR_APPLICATIONS_DIR (relative to the prefix,
# or absolute).

foreach(var BINDIR APPLICATIONS_DIR)
  if(IS_ABSOLUTE "${BRINKMOOR_${var}}")
    set(${var} "${BRINKMOOR_${var}}")
  else()
    set(${var} "${CMAKE_INSTALL_PREFIX}/${BRINKMOOR_${var}}")
  endif()
endforeach()
cmake_path(NORMAL_PATH BINDIR)
set(launcher "${BINDIR}/brinkmoor-launch")

# The Exec value, quoted as the desktop entry rules want when the path holds a character that
# they reserve: inside double quotes ", `, $ and \ take a backslash, which the string rules of the
# file double; % is doubled everywhere, as it would start a field code.
set(exec "${launcher}")
string(REPLACE "%" "%%" exec "${exec}")
if(exec MATCHES "[^-A-Za-z0-9_./+,:=@%]")
  string(REPLACE "\\" "\\\\\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\\\"" exec "${exec}")
  string(REPLACE "`" "\\\\`" exec "${exec}")
  string(REPLACE "$" "\\\\$" exec "${exec}")
  set(exec "\"${exec}\"")
endif()

set(BRINKMOOR_LAUNCHER_EXEC "${exec}")
configure_file("${BRINKMOOR_DESKTOP_TEMPLATE}" "${BRINKMOOR_DESKTOP_STAGED}" @ONLY)
file(INSTALL DESTINATION "${APPLICATIONS_DIR}" TYPE FILE FILES "${BRINKMOOR_DESKTOP_STAGED}")
