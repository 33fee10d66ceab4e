# velt_discover_tests(TARGET [EXTRA_ARGS arg...] [TEST_PREFIX prefix] [TEST_SUFFIX suffix]
#                     [PROPERTIES name value...] [DISCOVERY_TIMEOUT seconds]
#                     [DISCOVERY_MODE POST_BUILD|PRE_TEST])
#
# Registers one CTest test per test (and benchmark) of the velt-test executable TARGET. The
# executable is asked for its tests with a machine-readable listing (JSON, names escaped), after
# each build (POST_BUILD, the default) or when ctest starts (PRE_TEST, for cross builds or
# executables that cannot run at build time). Each CTest test runs
#     TARGET --exact EXTRA_ARGS... -- NAME
# with VELT_TEST_REQUIRE_MATCH=1 in its environment, so a name that no longer selects a test
# fails instead of passing with nothing run. Ignored tests are registered DISABLED, unless
# EXTRA_ARGS holds --ignored or --include-ignored; a test that skips itself at run time
# (VELT_SKIP) is counted as skipped. Benchmarks are registered as tests that run
# their routine once. Single-configuration generators (Ninja, Makefiles) only.
include(${CMAKE_CURRENT_LIST_DIR}/VeltBracket.cmake)

function(velt_discover_tests target)
  # Found next to this file, wherever the function is called from: a variable set when this
  # file is included would be seen only in that directory and below, not in the project that
  # takes velt-test in with add_subdirectory or FetchContent.
  set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/VeltDiscoverTestsScript.cmake")
  if(NOT EXISTS "${script}")
    message(FATAL_ERROR "velt_discover_tests: ${script} is missing")
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg ""
    "TEST_PREFIX;TEST_SUFFIX;DISCOVERY_TIMEOUT;DISCOVERY_MODE" "EXTRA_ARGS;PROPERTIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "velt_discover_tests: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "velt_discover_tests: ${target} is not a target")
  endif()
  if(NOT arg_DISCOVERY_TIMEOUT)
    set(arg_DISCOVERY_TIMEOUT 5)
  endif()
  if(NOT arg_DISCOVERY_MODE)
    if(DEFINED VELT_DISCOVERY_MODE)
      set(arg_DISCOVERY_MODE ${VELT_DISCOVERY_MODE})
    else()
      set(arg_DISCOVERY_MODE POST_BUILD)
    endif()
  endif()
  if(NOT arg_DISCOVERY_MODE MATCHES "^(POST_BUILD|PRE_TEST)$")
    message(FATAL_ERROR "velt_discover_tests: DISCOVERY_MODE must be POST_BUILD or PRE_TEST")
  endif()

  # Several calls for one target get files of their own.
  get_property(count TARGET ${target} PROPERTY VELT_DISCOVER_COUNT)
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR count "${count} + 1")
  set_property(TARGET ${target} PROPERTY VELT_DISCOVER_COUNT ${count})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_velt_${count}")
  set(params_file "${base}_params.cmake")
  set(tests_file "${base}_tests.cmake")
  set(include_file "${base}_include.cmake")

  # The arguments travel to the script in a file, each one bracket-quoted, so that no
  # character of theirs is reinterpreted on the way.
  set(params "")
  foreach(name TEST_PREFIX TEST_SUFFIX DISCOVERY_TIMEOUT)
    _velt_bracket(quoted "${arg_${name}}")
    string(APPEND params "set(VELT_${name} ${quoted})\n")
  endforeach()
  # Both lists also go as ready-made argument text: an item such as "a;b" (a list-valued
  # property) must stay one argument.
  foreach(name EXTRA_ARGS PROPERTIES)
    string(APPEND params "set(VELT_${name})\n")
    set(text "")
    foreach(item IN LISTS arg_${name})
      _velt_bracket(quoted "${item}")
      string(APPEND params "list(APPEND VELT_${name} ${quoted})\n")
      string(APPEND text " ${quoted}")
    endforeach()
    _velt_bracket(quoted "${text}")
    string(APPEND params "set(VELT_${name}_TEXT ${quoted})\n")
  endforeach()
  string(APPEND params "set(VELT_TESTS_FILE [==[${tests_file}]==])\n")
  file(GENERATE OUTPUT "${params_file}" CONTENT
    "${params}set(VELT_EXECUTABLE [==[$<TARGET_FILE:${target}>]==])\n")

  if(arg_DISCOVERY_MODE STREQUAL "POST_BUILD")
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -D "VELT_PARAMS_FILE=${params_file}" -P "${script}"
      BYPRODUCTS "${tests_file}"
      VERBATIM)
  endif()
  # When ctest starts: discovery for PRE_TEST, and for POST_BUILD when the arguments changed
  # since the last build (a new configuration does not relink the executable).
  string(CONCAT content
    "set(VELT_PARAMS_FILE [==[${params_file}]==])\n"
    "set(exe [==[$<TARGET_FILE:${target}>]==])\n"
    "if(NOT EXISTS \"\${exe}\")\n"
    "  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n"
    "else()\n"
    "  if(NOT EXISTS [==[${tests_file}]==] OR \"\${exe}\" IS_NEWER_THAN [==[${tests_file}]==]"
    " OR \"\${VELT_PARAMS_FILE}\" IS_NEWER_THAN [==[${tests_file}]==])\n"
    "    if(NOT EXISTS [==[${script}]==])\n"
    "      message(FATAL_ERROR [==[velt_discover_tests: ${script} is missing]==])\n"
    "    endif()\n"
    "    include([==[${script}]==])\n"
    "  endif()\n"
    "  include([==[${tests_file}]==])\n"
    "endif()\n")
  file(GENERATE OUTPUT "${include_file}" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
