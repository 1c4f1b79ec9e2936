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
function(brinkmoor_add_test)
  cmake_parse_arguments(T "QT;WINDOW;SERIAL" "NAME" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} test_support GTest::gtest GTest::gtest_main
                                          brinkmoor_options)
  target_compile_definitions(${T_NAME} PRIVATE
    BRINKMOOR_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    BRINKMOOR_TEST_SUPPORT="${PROJECT_SOURCE_DIR}/tests/support"
    BRINKMOOR_PROGRAM_DIR="${BRINKMOOR_PROGRAM_DIR}")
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
  set_tests_properties(${T_NAME} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_CACHE_HOME=${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}-cache;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;${lsan};${T_ENV}"
    TIMEOUT 300)
  if(T_SERIAL)
    set_tests_properties(${T_NAME} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()
