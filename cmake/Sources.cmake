# Sources are collected per folder so that a new file needs no edit here.
function(ferrolux_glob_sources out_var)
  set(all)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         "${dir}/*.cpp" "${dir}/*.h" "${dir}/*.hpp")
    list(APPEND all ${found})
  endforeach()
  set(${out_var} ${all} PARENT_SCOPE)
endfunction()

# One GoogleTest executable per test folder: tests/<area>/*.cpp -> test_<area>.
function(ferrolux_add_test_area area)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${area}/*.cpp"
       "${CMAKE_CURRENT_SOURCE_DIR}/${area}/*.h")
  if(NOT srcs)
    return()
  endif()
  string(REPLACE "/" "_" name "test_${area}")
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ferrolux_testsupport ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests"
                        BUILD_RPATH "${FERROLUX_DATA_DIR};${CMAKE_BINARY_DIR}/lib")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen;FERROLUX_BUILD_DIR=${CMAKE_BINARY_DIR};FERROLUX_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
