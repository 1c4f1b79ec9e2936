# brinkmoor_add_test(NAME name SOURCES a.cpp b.cpp LIBS lib1 lib2 [QT] [WINDOW] [SERIAL]
#                    [ENV VAR=value ...])
# One GoogleTest executable, registered with CTest. Tests find their data through
# BRINKMOOR_TEST_DATA, the test helpers' files through BRINKMOOR_TEST_SUPPORT and the built
# programs through BRINKMOOR_PROGRAM_DIR. Every test gets a font cache folder of its own in the
# build tree (never the user's) and Qt's offscreen platform.
#   QT      the test runs the Qt window layer: LeakSanitizer skips what the system libraries
#           under Qt keep for the life of the process (tests/support/qt_lsan.supp).
#   WINDOW  the test opens windows of the system's own controls: the Windows build runs it under
#           Wine on a display of its own (scripts/wine-display: Xvfb, openbox and a Wine session
#           begun on that display, in BUILD/wine-prefix-display), one such test at a time.
#   SERIAL  the test listens on fixed loopback addresses: it runs alone.
#
# Windows tests run under Wine (the toolchain's CMAKE_CROSSCOMPILING_EMULATOR), in the build's
# own Wine prefix. The programs of the host system that they start (the loopback servers,
# ssh-keygen, ...) run through tests/support/host_process.h.

# The interpreter of the host system that runs tests/support/host_runner.py: the system's own
# first (a private python3 earlier on the PATH, such as a version manager's shim script, starts
# far slower), else the first on the PATH.
find_program(BRINKMOOR_HOST_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH
             DOC "python3 of the host system, for the tests' helper programs")
find_program(BRINKMOOR_HOST_PYTHON NAMES python3)
if(NOT BRINKMOOR_HOST_PYTHON)
  set(BRINKMOOR_HOST_PYTHON python3)
endif()

# The drive that paths of this machine compiled into a test take (BRINKMOOR_TEST_DRIVE, empty
# but under Wine), and brinkmoor_test_path(VAR PATH), which puts it in front of PATH. Under Wine
# the host's files are drive Z:, and a path without a drive ("/usr/...") would be read on the
# drive of whatever folder the test works in, which need not be Z:.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(BRINKMOOR_TEST_DRIVE "Z:")
else()
  set(BRINKMOOR_TEST_DRIVE "")
endif()
function(brinkmoor_test_path var path)
  if(path MATCHES "^/")
    set(${var} "${BRINKMOOR_TEST_DRIVE}${path}" PARENT_SCOPE)
  else()
    set(${var} "${path}" PARENT_SCOPE)
  endif()
endfunction()

function(brinkmoor_add_test)
  cmake_parse_arguments(T "QT;WINDOW;SERIAL" "NAME" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} test_support GTest::gtest GTest::gtest_main
                                          brinkmoor_options)
  brinkmoor_test_path(test_data ${PROJECT_SOURCE_DIR}/tests/data)
  brinkmoor_test_path(test_support ${PROJECT_SOURCE_DIR}/tests/support)
  brinkmoor_test_path(program_dir ${BRINKMOOR_PROGRAM_DIR})
  target_compile_definitions(${T_NAME} PRIVATE
    BRINKMOOR_TEST_DATA="${test_data}"
    BRINKMOOR_TEST_SUPPORT="${test_support}"
    BRINKMOOR_PROGRAM_DIR="${program_dir}")
  if(T_WINDOW AND WIN32 AND CMAKE_CROSSCOMPILING)
    add_test(NAME ${T_NAME}
      COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-display
              --prefix ${CMAKE_BINARY_DIR}/wine-prefix-display
              ${PROJECT_SOURCE_DIR}/scripts/wine-run $<TARGET_FILE:${T_NAME}>)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK wine_display)
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  endif()
  set(lsan "")
  if(T_QT)
    set(lsan "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/qt_lsan.supp")
  endif()
  set(system_env "")
  set(timeout 300)
  if(WIN32)
    # No test may open a window by chance: without a display Wine's session can make none (a
    # window test sets DISPLAY itself, in ENV). Wine's start-up and its slower process starts
    # take the rest of the longer time.
    set(system_env "DISPLAY=;WAYLAND_DISPLAY=")
    set(timeout 600)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_CACHE_HOME=${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}-cache;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:suppressions=${PROJECT_SOURCE_DIR}/tests/support/asan.supp;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;${system_env};${lsan};${T_ENV}"
    TIMEOUT ${timeout})
  if(T_SERIAL)
    set_tests_properties(${T_NAME} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()
