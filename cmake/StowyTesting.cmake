# stowy_add_test(<name> SOURCES <files...> [LIBRARIES <targets...>] [ENVIRONMENT <VAR=value...>]
#                [WRAPPER <command...>] [ARGS <arguments...>])
# One Qt Test executable linked against the app's library, run by CTest headless in a home and
# session bus of its own (tests run side by side).
set(STOWY_ISOLATED ${CMAKE_SOURCE_DIR}/tests/support/isolated.sh)

# The tests' precompiled header, shared by all of them. Qt Test gives each test macros of its own
# (QT_TESTCASE_BUILDDIR, QT_TESTCASE_SOURCEDIR), so the target that owns it takes Qt Test's
# headers but not its macros: a precompiled header must not fix a macro its users differ in.
if(STOWY_PRECOMPILE_HEADERS)
    # A target needs a source of its own to build its precompiled header.
    file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/stowy_test_precompiled.cpp
         CONTENT "// Owns the tests' precompiled header.\n")
    add_library(stowy_test_precompiled OBJECT
        ${CMAKE_CURRENT_BINARY_DIR}/stowy_test_precompiled.cpp)
    target_link_libraries(stowy_test_precompiled PRIVATE stowy_core)
    target_include_directories(stowy_test_precompiled SYSTEM PRIVATE
        $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(stowy_test_precompiled PRIVATE QT_TESTLIB_LIB)
    stowy_set_warnings(stowy_test_precompiled)
    stowy_precompile_headers(stowy_test_precompiled ${STOWY_APP_HEADERS}
        <QProcess> <QScopeGuard> <QSignalSpy> <QTemporaryDir> <QTest>)
endif()

# stowy_test_precompiled_headers(<target>): the target's sources start from the tests'
# precompiled header.
function(stowy_test_precompiled_headers target)
    if(STOWY_PRECOMPILE_HEADERS)
        target_precompile_headers(${target} REUSE_FROM stowy_test_precompiled)
    endif()
endfunction()

function(stowy_add_test name)
    cmake_parse_arguments(TEST "" "" "SOURCES;LIBRARIES;ENVIRONMENT;WRAPPER;ARGS" ${ARGN})
    qt_add_executable(${name} ${TEST_SOURCES})
    target_link_libraries(${name} PRIVATE
        stowy_core stowy_qmlplugin stowy_test_support Qt6::Test ${TEST_LIBRARIES})
    target_compile_definitions(${name} PRIVATE
        STOWY_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data")
    stowy_set_warnings(${name})
    stowy_test_precompiled_headers(${name})
    add_test(NAME ${name}
             COMMAND ${STOWY_ISOLATED} ${TEST_WRAPPER} $<TARGET_FILE:${name}> ${TEST_ARGS})
    set_tests_properties(${name} PROPERTIES
        TIMEOUT 600
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;${TEST_ENVIRONMENT}")
endfunction()

# Prefix for a test that needs an X display: a virtual one of its own, on a free display number.
set(STOWY_ON_VIRTUAL_DISPLAY ${CMAKE_SOURCE_DIR}/tests/support/on-virtual-display.sh)
