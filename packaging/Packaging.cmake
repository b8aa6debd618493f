# Installation layout and the Debian packages (cpack -G DEB, or the "package" target):
#   prevsaida-server  /usr/bin/prevsaida-server, its libraries in /usr/lib/prevsaida-server,
#                     the systemd unit, /etc/prevsaida/prevsaida-server.conf
#   prevsaida-host    /usr/bin/prevsaida-host, its libraries and the module in
#                     /usr/lib/prevsaida, the report definitions in /usr/share/prevsaida,
#                     the desktop entry and its icon
# Each package carries its own copy of the platform libraries it uses, so the two install
# side by side without sharing a file.

# The project's shared libraries that target needs, followed through every link.
function(ps_shared_libraries_of out)
  set(seen "")
  set(queue ${ARGN})
  while(queue)
    list(POP_FRONT queue t)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" t "${t}")
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    get_target_property(imported ${t} IMPORTED)
    if(imported)
      continue()
    endif()
    list(APPEND seen ${t})
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(libs ${t} ${property})
      if(libs)
        list(APPEND queue ${libs})
      endif()
    endforeach()
  endwhile()
  set(shared "")
  foreach(t IN LISTS seen)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
      list(APPEND shared ${t})
    endif()
  endforeach()
  set(${out} ${shared} PARENT_SCOPE)
endfunction()

set(PS_PKG_DIR ${CMAKE_CURRENT_LIST_DIR})

# Server
ps_shared_libraries_of(ps_server_libs prevsaida-server)
set_target_properties(prevsaida-server PROPERTIES INSTALL_RPATH "$ORIGIN/../lib/prevsaida-server")
install(TARGETS prevsaida-server RUNTIME DESTINATION bin COMPONENT server)
install(TARGETS ${ps_server_libs} LIBRARY DESTINATION lib/prevsaida-server COMPONENT server)
install(FILES ${PS_PKG_DIR}/prevsaida-server.service DESTINATION lib/systemd/system COMPONENT server)
install(FILES ${PS_PKG_DIR}/prevsaida-server.conf DESTINATION /etc/prevsaida COMPONENT server)

# Host
ps_shared_libraries_of(ps_host_libs prevsaida-host tsr01300)
set_target_properties(prevsaida-host PROPERTIES INSTALL_RPATH "$ORIGIN/../lib/prevsaida")
install(TARGETS prevsaida-host RUNTIME DESTINATION bin COMPONENT host)
install(TARGETS tsr01300 LIBRARY DESTINATION lib/prevsaida COMPONENT host)
install(TARGETS ${ps_host_libs} LIBRARY DESTINATION lib/prevsaida COMPONENT host)
if(EXISTS ${CMAKE_SOURCE_DIR}/module/reports)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/module/reports/ DESTINATION share/prevsaida/reports
          COMPONENT host)
endif()
install(FILES ${PS_PKG_DIR}/prevsaida-host.desktop DESTINATION share/applications COMPONENT host)
install(FILES ${PS_PKG_DIR}/prevsaida.svg DESTINATION share/icons/hicolor/scalable/apps
        COMPONENT host)

# Libraries find their siblings in their own folder.
foreach(t IN LISTS ps_server_libs ps_host_libs ITEMS tsr01300)
  set_target_properties(${t} PROPERTIES INSTALL_RPATH "$ORIGIN")
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_NAME prevsaida)
set(CPACK_PACKAGE_VENDOR "Previsão de Saída")
set(CPACK_PACKAGE_CONTACT "Equipe Previsão de Saída <suporte@prevsaida.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Previsão de pagamentos a fornecedores")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL server host)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps must find the project's own libraries in the build tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(CPACK_WARN_ON_ABSOLUTE_INSTALL_DESTINATION OFF)

# Qt loads its database drivers and the screen plugin at run time: no link shows them.
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME prevsaida-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser, libqt6sql6-sqlite, libqt6sql6-psql")
set(CPACK_DEBIAN_SERVER_DESCRIPTION
    "Servidor de aplicação da Previsão de Saída\n"
    "Atende os postos da Previsão de Saída (JSON-RPC sobre HTTP) com o banco em SQLite ou\n"
    "PostgreSQL; roda como o serviço systemd prevsaida-server.")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${PS_PKG_DIR}/server/conffiles ${PS_PKG_DIR}/server/postinst ${PS_PKG_DIR}/server/prerm
    ${PS_PKG_DIR}/server/postrm)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_HOST_PACKAGE_NAME prevsaida-host)
set(CPACK_DEBIAN_HOST_PACKAGE_DEPENDS
    "libqt6sql6-sqlite, libqt6sql6-psql, qt6-qpa-plugins, qt6-translations-l10n, libxlsxwriter4")
set(CPACK_DEBIAN_HOST_DESCRIPTION
    "Previsão de Saída para a área de trabalho\n"
    "O programa dos postos de contas a pagar, com o módulo de Previsão de Saída e o seu\n"
    "relatório.")

include(CPack)
