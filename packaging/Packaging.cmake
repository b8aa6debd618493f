# Installation layout and the Debian packages (cpack -G DEB, or the "package" target).
# Under the prefix (/usr for the packages):
#   prevsaida-server  bin/prevsaida-server, its libraries in lib/<triplet>/prevsaida-server,
#                     lib/systemd/system/prevsaida-server.service and the configuration
#                     prevsaida/prevsaida-server.conf in /etc (in <prefix>/etc under another
#                     prefix than /usr, so that an installation elsewhere never writes /etc),
#                     the report definitions in share/prevsaida/reports
#   prevsaida-host    bin/prevsaida-host, its libraries and the module in
#                     lib/<triplet>/prevsaida, the desktop entry and its icon
# and, in each, its manual page, copyright file and changelog. Each package carries its own
# copy of the platform libraries it uses, so the two install side by side without sharing a
# file. The binaries are stripped into -dbgsym packages (.ddeb) beside the two.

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

# A program finds its libraries from its own folder.
function(ps_install_rpath target libdir)
  file(RELATIVE_PATH rel /${CMAKE_INSTALL_BINDIR} /${libdir})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${rel}")
endfunction()

set(PS_PKG_DIR ${CMAKE_CURRENT_LIST_DIR})
set(PS_PKG_BUILD_DIR ${CMAKE_BINARY_DIR}/packaging)

# The changelog's newest entry names the version being built; its date is the manual
# pages' date.
file(STRINGS ${PS_PKG_DIR}/changelog ps_changelog_head LIMIT_COUNT 1)
if(NOT ps_changelog_head MATCHES "^prevsaida \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog does not start with version ${PROJECT_VERSION}: "
                      "add its entry (\"${ps_changelog_head}\")")
endif()
file(STRINGS ${PS_PKG_DIR}/changelog ps_changelog_trailer REGEX "^ -- " LIMIT_COUNT 1
     ENCODING UTF-8)
string(REGEX REPLACE "^.*>  " "" ps_changelog_date "${ps_changelog_trailer}")
execute_process(COMMAND date -u -d "${ps_changelog_date}" +%Y-%m-%d
                OUTPUT_VARIABLE PS_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE ps_date_result)
if(NOT ps_date_result EQUAL 0)
  message(FATAL_ERROR "packaging/changelog: no date in \"${ps_changelog_trailer}\"")
endif()

# Manual pages and the changelog, compressed as Debian wants them (gzip -9, no name or time
# inside, so that the same sources give the same package).
set(ps_gzipped "")
foreach(page IN ITEMS prevsaida-server prevsaida-host)
  configure_file(${PS_PKG_DIR}/man/${page}.1.in ${PS_PKG_BUILD_DIR}/man/${page}.1 @ONLY)
endforeach()
foreach(file IN ITEMS ${PS_PKG_DIR}/changelog ${PS_PKG_BUILD_DIR}/man/prevsaida-server.1
                      ${PS_PKG_BUILD_DIR}/man/prevsaida-host.1)
  get_filename_component(name ${file} NAME)
  set(out ${PS_PKG_BUILD_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" gzip ${file} ${out}
    DEPENDS ${file}
    VERBATIM)
  list(APPEND ps_gzipped ${out})
endforeach()
add_custom_target(ps_package_docs ALL DEPENDS ${ps_gzipped})

# The files every package has: copyright, changelog, manual page.
function(ps_install_package_docs component package)
  set(doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
  install(FILES ${PS_PKG_DIR}/copyright DESTINATION ${doc} COMPONENT ${component})
  install(FILES ${PS_PKG_BUILD_DIR}/changelog.gz DESTINATION ${doc} COMPONENT ${component})
  install(FILES ${PS_PKG_BUILD_DIR}/${package}.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()

# Server
ps_shared_libraries_of(ps_server_libs prevsaida-server)
ps_install_rpath(prevsaida-server ${PS_SERVER_LIBDIR})
install(TARGETS prevsaida-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
install(TARGETS ${ps_server_libs} LIBRARY DESTINATION ${PS_SERVER_LIBDIR} COMPONENT server)
# The configuration and the unit: their folders depend on the prefix given when installing.
install(CODE "set(ps_pkg_dir [[${PS_PKG_DIR}]])
set(ps_bindir [[${CMAKE_INSTALL_BINDIR}]])
set(ps_work_dir [[${PS_PKG_BUILD_DIR}]])
include([[${PS_PKG_DIR}/InstallSystemFiles.cmake]])" COMPONENT server)
# The shipped report definitions: the server reads and runs them (the desks lay out the rows).
if(EXISTS ${CMAKE_SOURCE_DIR}/module/reports)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/module/reports/ DESTINATION ${PS_REPORTS_DATADIR}
          COMPONENT server)
endif()
ps_install_package_docs(server prevsaida-server)

# Host
ps_shared_libraries_of(ps_host_libs prevsaida-host tsr01300)
ps_install_rpath(prevsaida-host ${PS_HOST_LIBDIR})
install(TARGETS prevsaida-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT host)
install(TARGETS tsr01300 LIBRARY DESTINATION ${PS_HOST_LIBDIR} COMPONENT host)
install(TARGETS ${ps_host_libs} LIBRARY DESTINATION ${PS_HOST_LIBDIR} COMPONENT host)
install(FILES ${PS_PKG_DIR}/prevsaida-host.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications COMPONENT host)
install(FILES ${PS_PKG_DIR}/prevsaida.svg
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps COMPONENT host)
ps_install_package_docs(host prevsaida-host)

# Libraries find their siblings in their own folder.
foreach(t IN LISTS ps_server_libs ps_host_libs ITEMS tsr01300)
  set_target_properties(${t} PROPERTIES INSTALL_RPATH "$ORIGIN")
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_NAME prevsaida)
set(CPACK_PACKAGE_VENDOR "Previsão de Saída")
set(CPACK_PACKAGE_CONTACT "Equipe Previsão de Saída <suporte@prevsaida.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL server host)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps must find the project's own libraries in the build tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
# Stripped binaries; the debugging information goes to prevsaida-*-dbgsym.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)

# Each description is its own summary line and a paragraph; CPack prepends
# CPACK_PACKAGE_DESCRIPTION_SUMMARY to every package's, so that one stays unset.
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME prevsaida-server)
# Qt loads its database drivers at run time: no link shows them.
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser, libqt6sql6-sqlite, libqt6sql6-psql")
set(CPACK_DEBIAN_SERVER_DESCRIPTION [[
servidor de aplicação da Previsão de Saída
Atende os postos de contas a pagar da Previsão de Saída (JSON-RPC 2.0 sobre
HTTP ou HTTPS) e guarda as previsões de pagamento a fornecedores num banco
SQLite ou PostgreSQL, com o histórico de cada alteração. Roda como o serviço
systemd prevsaida-server, com o usuário de sistema prevsaida.]])
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${PS_PKG_DIR}/server/conffiles ${PS_PKG_DIR}/server/postinst ${PS_PKG_DIR}/server/prerm
    ${PS_PKG_DIR}/server/postrm)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_HOST_PACKAGE_NAME prevsaida-host)
# Qt loads its database drivers, the screen plugin and the SVG icon engine (the window
# icon) at run time: no link shows them.
set(CPACK_DEBIAN_HOST_PACKAGE_DEPENDS
    "libqt6sql6-sqlite, libqt6sql6-psql, qt6-qpa-plugins, qt6-translations-l10n, libqt6svg6, libxlsxwriter4")
set(CPACK_DEBIAN_HOST_DESCRIPTION [[
previsão de pagamentos a fornecedores, para a área de trabalho
O programa dos postos de contas a pagar: registra, por empresa e mês, os
pagamentos previstos a fornecedores, vistos por fornecedor ou por data, com
os totais, o gráfico e o histórico do mês, e imprime o relatório de previsão
de saída. Fala com o servidor do pacote prevsaida-server.]])

include(CPack)
