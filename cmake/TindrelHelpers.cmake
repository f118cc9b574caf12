# Compiler settings shared by every target of our own.
function(tindrel_compile_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-gnu-zero-variadic-macro-arguments)
  if(TINDREL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(TINDREL_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined -fno-sanitize=function,vptr)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(TINDREL_FUZZ_COVERAGE)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# tindrel_test_environment(<var> <labels>): the environment a test runs in. Desktop tests talk
# to the X server of the test script; the rest stay off-screen. Sanitizer builds report leaks
# (with the known ones suppressed) and stop at undefined behaviour.
function(tindrel_test_environment var labels)
  if("desktop" IN_LIST labels)
    set(env "QT_QPA_PLATFORM=xcb")
  else()
    set(env "QT_QPA_PLATFORM=offscreen")
  endif()
  if(TINDREL_SANITIZE)
    list(APPEND env
      "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  endif()
  set(${var} "${env}" PARENT_SCOPE)
endfunction()

# tindrel_add_test(NAME tst_foo SOURCES a.cpp [LIBS extra...] [LABELS desktop] [TIMEOUT s])
# One executable per test, linked against the libraries the app links. Label "desktop" marks
# tests that need the X server, the D-Bus session or the sound server of the test script.
function(tindrel_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  tindrel_compile_options(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE tindrel_testsupport ${T_LIBS})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set(labels ${T_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  # What its servers and app processes wrote is scanned for secrets after it (tests/e2e).
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${labels}" FIXTURES_REQUIRED kept_output)
  tindrel_test_environment(env "${labels}")
  set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${env}")
  if(T_TIMEOUT)
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
  endif()
endfunction()

# tindrel_add_module(tindrel_foo SOURCES a.cpp LIBS lib... LOADER Loader.cpp DEFINE NAME)
# A module the app loads on first use (ModuleLibrary), so that launching it does not load the
# system libraries only that part needs. Built beside the binary, installed to
# <libdir>/tindrel; the loader's source gets the build path as NAME (tests and benchmarks,
# whose executables live elsewhere, find it there). Only the module's entry is exported.
function(tindrel_add_module name)
  cmake_parse_arguments(M "" "LOADER;DEFINE" "SOURCES;LIBS" ${ARGN})
  include(GNUInstallDirs)
  add_library(${name} MODULE ${M_SOURCES})
  tindrel_compile_options(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE Qt6::Core ${M_LIBS})
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin
    CXX_VISIBILITY_PRESET hidden)
  add_dependencies(tindrel_core ${name})
  set_source_files_properties(${M_LOADER} DIRECTORY ${PROJECT_SOURCE_DIR}/src PROPERTIES COMPILE_DEFINITIONS
    "${M_DEFINE}=\"$<TARGET_FILE:${name}>\"")
  install(TARGETS ${name} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/tindrel)
endfunction()
