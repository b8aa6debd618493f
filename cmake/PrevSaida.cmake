# One helper per kind of target.

include(GenerateExportHeader)

# ps_add_library(<target> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A platform or server library. Users include its headers by folder and name
# ("data/TClientDataSet.h", "common/Messages.h", ...) through an include folder of its own in
# the build tree, which holds links to this library's headers only: a target that includes a
# header of a library it does not link fails to build. The library's headers are those of
# its folder, less the ones whose source belongs to another library of the same folder.
#
# Only the library's API leaves it: its symbols are hidden unless its export macro marks
# them. Each library has its macro, PS_<NAME>_EXPORT (psCommon: PS_COMMON_EXPORT, psDbQuery:
# PS_DBQUERY_EXPORT), in a header written here, "<folder>/<target>Export.h"
# ("common/psCommonExport.h"). A header of the library includes it and marks each class and
# each free function or variable defined in the library that others use:
#   class PS_DATA_EXPORT TClientDataSet { ... };
#   PS_COMMON_EXPORT QString FormatDateBR(double date);
# Templates and inline functions need no mark.
function(ps_add_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${target} ${ARG_SOURCES})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB headers RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(include_dir ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${include_dir})
  file(MAKE_DIRECTORY ${include_dir}/${folder})
  foreach(header IN LISTS headers)
    string(REGEX REPLACE "\\.h$" ".cpp" source ${header})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${source} AND NOT source IN_LIST ARG_SOURCES)
      continue()
    endif()
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${include_dir}/${folder}/${header}
         SYMBOLIC)
  endforeach()
  string(REGEX REPLACE "^ps" "" name ${target})
  string(TOUPPER ${name} name)
  # Written outside the include folder, which is made anew at each configure: the header keeps
  # its time unless its text changes, and nothing is rebuilt for it.
  set(export_header ${CMAKE_BINARY_DIR}/exports/${target}Export.h)
  generate_export_header(${target} EXPORT_MACRO_NAME PS_${name}_EXPORT
                         EXPORT_FILE_NAME ${export_header})
  file(CREATE_LINK ${export_header} ${include_dir}/${folder}/${target}Export.h SYMBOLIC)
  target_include_directories(${target} PUBLIC ${include_dir})
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# ps_add_test(<name> SOURCES ... LIBS ... [LABELS ...] [PARTS <subject> <filter> ...])
# A GoogleTest executable registered with CTest, run headless; the helpers of every test
# (tests/support) are on its include path. PARTS runs a long one as several CTest tests:
# <name>_<subject> the tests its GoogleTest filter (patterns joined by ':') selects, <name>
# every test no part takes. Each part has its own time limit, and parts run side by side.
function(ps_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;PARTS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  set(tests ${name})
  set(taken "")
  while(ARG_PARTS)
    list(POP_FRONT ARG_PARTS subject filter)
    if(NOT filter OR filter MATCHES "-")
      message(FATAL_ERROR "ps_add_test(${name}): part ${subject} needs a filter without '-'")
    endif()
    add_test(NAME ${name}_${subject} COMMAND ${name} --gtest_filter=${filter})
    # A filter that no longer matches would pass having run nothing.
    set_tests_properties(${name}_${subject} PROPERTIES FAIL_REGULAR_EXPRESSION "Running 0 tests")
    list(APPEND tests ${name}_${subject})
    string(APPEND taken ":${filter}")
  endwhile()
  if(taken)
    string(SUBSTRING "${taken}" 1 -1 taken)
    add_test(NAME ${name} COMMAND ${name} --gtest_filter=-${taken})
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(env "QT_QPA_PLATFORM=offscreen;PS_BUILD_DIR=${CMAKE_BINARY_DIR}")
  if(PS_SANITIZE)
    # Leaks inside system libraries (D-Bus under a real X display) are not ours to fix.
    list(APPEND env "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp")
  endif()
  set_tests_properties(${tests} PROPERTIES
    ENVIRONMENT "${env}"
    TIMEOUT ${ARG_TIMEOUT}
    LABELS "${ARG_LABELS}")
endfunction()

# ps_reads_sheets(<target>)
# A test that reads export files back through tests/support/read_sheet.py (SheetReader.h),
# with Debian's interpreter, which has python3-openpyxl.
function(ps_reads_sheets target)
  target_compile_definitions(${target} PRIVATE PS_DEBIAN_PYTHON="/usr/bin/python3"
    PS_READ_SHEET_SCRIPT="${PROJECT_SOURCE_DIR}/tests/support/read_sheet.py")
endfunction()
