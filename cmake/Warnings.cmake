# ledgerly_target(<target>): the project's warning set, and -Werror when asked.
function(ledgerly_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                           -Wold-style-cast -Wcast-align -Wnull-dereference -Wconversion)
  if(LEDGERLY_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
endfunction()

# ledgerly_test(<name> SOURCES ... LIBS ...): one GoogleTest executable, run by ctest.
function(ledgerly_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  ledgerly_target(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} ledgerly_testsupport GTest::gtest GTest::gtest_main GTest::gmock
                                              Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Helpers shared by the tests of several folders: "support/..." below tests/.
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE LEDGERLY_BUILD_DIR="${CMAKE_BINARY_DIR}"
                                             LEDGERLY_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
