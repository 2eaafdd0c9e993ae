# zel_add_test(NAME SOURCES src... [LIBS lib...] [SANDBOX] [LABELS label...] [TIMEOUT s])
#
# One CTest entry per GoogleTest binary. SANDBOX runs the binary inside the
# unit sandbox (private mount, PID and network namespaces with the platform's
# stand-ins), which every test of hardware-touching code needs.
function(zel_add_test name)
  cmake_parse_arguments(ARG "SANDBOX" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} zel_test_main GTest::gmock)
  set(labels ${ARG_LABELS})
  if(ARG_SANDBOX)
    add_test(NAME ${name} COMMAND ${ZEL_SANDBOX} -- $<TARGET_FILE:${name}>)
    target_link_libraries(${name} PRIVATE zel_test_sandbox_only)
    list(APPEND labels sandbox)
  elseif(CMAKE_CROSSCOMPILING)
    # Under qemu-user a death test's child cannot re-execute the ARM binary
    # (no binfmt handler), and the fork-only style is unsafe once a test has
    # started threads. Suites named *DeathTest run natively and with the
    # sanitizers.
    add_test(NAME ${name} COMMAND ${name} --gtest_filter=-*DeathTest.*)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  if(labels)
    set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  endif()
endfunction()
