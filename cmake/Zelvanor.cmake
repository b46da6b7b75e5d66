# zelvanor_library(<name> [QT] LINK <libs...>)
# A static library of every .cpp file in the calling folder, with the source
# root on its include path.
function(zelvanor_library name)
    cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_library(${name} STATIC ${sources} ${headers})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
endfunction()

# zelvanor_tests(<name> [WIDGETS] LINK <libs...>)
# One GoogleTest executable of every test_*.cpp file in the calling folder;
# each test case becomes a ctest test, so ctest -j runs them in parallel.
function(zelvanor_tests name)
    cmake_parse_arguments(ARG "WIDGETS" "" "LINK" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources} ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
    target_link_libraries(${name} PRIVATE ${ARG_LINK} zelvanor_test_support GTest::gtest GTest::gmock Qt6::Core)
    if(ARG_WIDGETS)
        target_compile_definitions(${name} PRIVATE ZELVANOR_TEST_WIDGETS)
        target_link_libraries(${name} PRIVATE Qt6::Widgets)
    endif()
    gtest_discover_tests(${name}
        TEST_PREFIX "${name}."
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()
