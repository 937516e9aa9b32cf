# Test registration shared by every module.
if(LUMO_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
endif()

# lumo_add_gtest(NAME SOURCES src... [LIBS lib...] [TIMEOUT seconds] [LABELS label...])
# One GoogleTest executable registered as one CTest test. GUI code runs on the offscreen platform.
function(lumo_add_gtest name)
  if(NOT LUMO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    LABELS "${ARG_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LUMO_SOURCE_DIR=${PROJECT_SOURCE_DIR};LUMO_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()
