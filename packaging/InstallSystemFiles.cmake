# Run while installing (install(CODE) in Packaging.cmake), when the prefix is known:
# the server's configuration goes to /etc/prevsaida under the prefix /usr (as for the
# package), else to <prefix>/etc/prevsaida; the systemd unit names the program and the
# configuration where they were installed. Input: ps_pkg_dir, ps_bindir, ps_work_dir.

string(REGEX REPLACE "(.)/+$" "\\1" ps_prefix "${CMAKE_INSTALL_PREFIX}")
if(ps_prefix STREQUAL "/usr")
  set(ps_etc /etc)
else()
  set(ps_etc ${ps_prefix}/etc)
endif()
file(INSTALL ${ps_pkg_dir}/prevsaida-server.conf DESTINATION ${ps_etc}/prevsaida)

# The unit as written names /usr/bin and /etc/prevsaida.
file(READ ${ps_pkg_dir}/prevsaida-server.service ps_unit)
string(REPLACE "/usr/bin/" "${ps_prefix}/${ps_bindir}/" ps_unit "${ps_unit}")
string(REPLACE "/etc/prevsaida/" "${ps_etc}/prevsaida/" ps_unit "${ps_unit}")
file(MAKE_DIRECTORY ${ps_work_dir}/unit)
file(WRITE ${ps_work_dir}/unit/prevsaida-server.service "${ps_unit}")
file(INSTALL ${ps_work_dir}/unit/prevsaida-server.service
     DESTINATION ${ps_prefix}/lib/systemd/system)
