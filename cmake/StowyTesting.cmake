# stowy_add_test(<name> SOURCES <files...> [LIBRARIES <targets...>] [ENVIRONMENT <VAR=value...>]
#                [WRAPPER <command...>] [ARGS <arguments...>])
# One Qt Test executable linked against the app's library, run by CTest headless in a home and
# session bus of its own (tests run side by side).
set(STOWY_ISOLATED ${CMAKE_SOURCE_DIR}/tests/support/isolated.sh)

function(stowy_add_test name)
    cmake_parse_arguments(TEST "" "" "SOURCES;LIBRARIES;ENVIRONMENT;WRAPPER;ARGS" ${ARGN})
    qt_add_executable(${name} ${TEST_SOURCES})
    target_link_libraries(${name} PRIVATE
        stowy_core stowy_qmlplugin stowy_test_support Qt6::Test ${TEST_LIBRARIES})
    target_compile_definitions(${name} PRIVATE
        STOWY_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data")
    stowy_set_warnings(${name})
    add_test(NAME ${name}
             COMMAND ${STOWY_ISOLATED} ${TEST_WRAPPER} $<TARGET_FILE:${name}> ${TEST_ARGS})
    set_tests_properties(${name} PROPERTIES
        TIMEOUT 600
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;${TEST_ENVIRONMENT}")
endfunction()

# Prefix for a test that needs an X display: a virtual one of its own, on a free display number.
set(STOWY_ON_VIRTUAL_DISPLAY ${CMAKE_SOURCE_DIR}/tests/support/on-virtual-display.sh)
