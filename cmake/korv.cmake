# korv_folder(NAME [DEPS lib...] [EXCLUDE file...])
# One static library korv_NAME from every .cpp of the current folder, except
# the files named under EXCLUDE (program entry points).
function(korv_folder name)
  cmake_parse_arguments(K "" "" "DEPS;EXCLUDE;SOURCES" ${ARGN})
  if(K_SOURCES)
    set(src ${K_SOURCES})
  else()
    file(GLOB src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  foreach(ex ${K_EXCLUDE})
    list(REMOVE_ITEM src ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  if(NOT src)
    set(src ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(korv_${name} STATIC ${src})
  target_include_directories(korv_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(K_DEPS)
    target_link_libraries(korv_${name} PUBLIC ${K_DEPS})
  endif()
endfunction()

# korv_tests(NAME LIBS lib...)
# One test program test_NAME from every *_test.cpp and *_support.cpp of the
# calling folder (tests/NAME).
function(korv_tests folder)
  cmake_parse_arguments(K "" "" "LIBS" ${ARGN})
  file(GLOB src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp
                                  ${CMAKE_CURRENT_SOURCE_DIR}/*_support.cpp)
  if(NOT src)
    return()
  endif()
  add_executable(test_${folder} ${src} ${PROJECT_SOURCE_DIR}/tests/support/exit_guard.cpp)
  target_include_directories(test_${folder} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(test_${folder} PRIVATE "$<LINK_GROUP:RESCAN,${K_LIBS}>" GTest::gtest GTest::gtest_main)
  target_compile_definitions(test_${folder} PRIVATE
    KORV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KORV_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # Tests that run the programs find them in KORV_BINARY_DIR (or through the
  # environment variables KORV91 and KORVINP when these are set).
  gtest_discover_tests(test_${folder} DISCOVERY_TIMEOUT 60)
endfunction()
