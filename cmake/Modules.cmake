# brindle_module(<name> [DEPENDS <module>...] [LIBS <lib>...])
#
# Declares one subsystem of the library from the folder it is called in:
#   brindle_<name>        static library (PIC) of every *.cpp that is not a
#                         test (*_test.cpp) or a fuzz target (*_fuzz.cpp);
#   <name>_test           GoogleTest executable of the folder's *_test.cpp,
#                         registered with CTest.
# The link lines between modules are the layering of the library: a module
# can only include what it DEPENDS on. All modules end up whole in
# libbrindle.so.
function(brindle_module name)
  cmake_parse_arguments(M "" "" "DEPENDS;LIBS;TEST_LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "_(test|fuzz)\\.cpp$")
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  set(target brindle_${name})
  add_library(${target} STATIC ${srcs})
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_compile_options(${target} PRIVATE ${LORWEN_SJIS_FLAGS})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/core
                                              ${CMAKE_BINARY_DIR}/generated)
  foreach(dep IN LISTS M_DEPENDS)
    target_link_libraries(${target} PUBLIC brindle_${dep})
  endforeach()
  target_link_libraries(${target} PUBLIC ${M_LIBS})
  set_property(GLOBAL APPEND PROPERTY BRINDLE_MODULES ${target})

  if(LORWEN_TESTS AND tests)
    add_executable(${name}_test ${tests})
    target_compile_options(${name}_test PRIVATE ${LORWEN_SJIS_FLAGS})
    target_link_libraries(${name}_test PRIVATE ${target} ${M_TEST_LIBS}
                          GTest::gtest GTest::gmock GTest::gtest_main)
    # From the top build folder, since a compiler cache may leave __FILE__
    # relative to it (the fixture readers find testdata/ through __FILE__).
    gtest_discover_tests(${name}_test DISCOVERY_TIMEOUT 60 WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
                         PROPERTIES LABELS ${name})
  endif()
endfunction()
