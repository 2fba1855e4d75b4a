# With Ninja, moc does not rerun for a header that a glob has only just found: when a target's list of sources
# changes, drop its moc step's stamp so that the step runs again.
function(ombrel_rerun_moc_on_new_sources target sources)
    set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
    set(previous "")
    if(EXISTS ${list_file})
        file(READ ${list_file} previous)
    endif()
    if(NOT previous STREQUAL "${sources}")
        file(WRITE ${list_file} "${sources}")
        file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
    endif()
endfunction()

# Precompiled headers: the Qt and standard headers nearly every source includes are parsed once per target,
# or once for all the folder libraries, instead of once per source.
set(OMBREL_LIBRARY_PCH_HEADERS
    <algorithm> <atomic> <chrono> <cmath> <cstdint> <cstring> <functional> <limits> <memory> <mutex> <optional>
    <thread> <vector>
    <QApplication> <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QHBoxLayout> <QLabel> <QLineEdit>
    <QList> <QMimeData> <QObject> <QPainter> <QPointer> <QString> <QStringList> <QTimer> <QUrl> <QVariant>
    <QVariantMap> <QVBoxLayout> <QWidget>)
# Each test executable precompiles its own: Qt Test's headers depend on the executable's build folder.
set(OMBREL_TEST_PCH_HEADERS ${OMBREL_LIBRARY_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h> <QCoreApplication>
    <QElapsedTimer> <QProcess> <QSignalSpy> <QTemporaryDir> <QTest> <QThread>)

# ombrel_use_library_pch(TARGET): TARGET reuses the libraries' precompiled header. Its owner has no sources,
# so no library waits for another's build to use it, and the libraries' compile flags and Qt modules (a
# header precompiled with other flags is not used).
function(ombrel_use_library_pch target)
    set(owner ombrel_pch_library)
    if(NOT TARGET ${owner})
        set(source ${CMAKE_BINARY_DIR}/${owner}.cpp)
        file(CONFIGURE OUTPUT ${source} CONTENT "")
        add_library(${owner} OBJECT ${source})
        set_target_properties(${owner} PROPERTIES AUTOMOC OFF AUTORCC OFF)
        target_link_libraries(${owner} PRIVATE Qt6::Core Qt6::Network Qt6::Gui Qt6::Widgets Qt6::DBus)
        target_compile_options(${owner} PRIVATE -Wall -Wextra)
        target_precompile_headers(${owner} PRIVATE ${OMBREL_LIBRARY_PCH_HEADERS})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()

# ombrel_library(NAME [SUBDIRS ...] [DEPS ...]): one static library per source folder, built from the folder's own
# sources and those of the subfolders named.
function(ombrel_library name)
    cmake_parse_arguments(ARG "" "TYPE" "DEPS;SUBDIRS" ${ARGN})
    set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
    foreach(subdir IN LISTS ARG_SUBDIRS)
        list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${subdir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${subdir}/*.h)
    endforeach()
    file(GLOB sources CONFIGURE_DEPENDS ${patterns})
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    set(cpp ${sources})
    list(FILTER cpp INCLUDE REGEX "\\.cpp$")
    if(NOT cpp)
        # A folder whose classes are still to come: keep its place in the dependency graph.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${ARG_DEPS})
        return()
    endif()
    if(NOT ARG_TYPE)
        set(ARG_TYPE STATIC)
    endif()
    add_library(${name} ${ARG_TYPE} ${sources})
    ombrel_rerun_moc_on_new_sources(${name} "${sources}")
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    target_compile_options(${name} PRIVATE -Wall -Wextra)
    ombrel_use_library_pch(${name})
endfunction()

# ombrel_add_unit_test(FOLDER LIBS ... [SHARDS N]): one GoogleTest executable per test folder, labelled by
# folder; with SHARDS, CTest runs it as N tests that each run a share of its tests, side by side.
function(ombrel_add_unit_test folder)
    cmake_parse_arguments(ARG "" "TIMEOUT;SHARDS" "LIBS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    if(NOT sources)
        return()
    endif()
    set(target test_${folder})
    add_executable(${target} ${sources})
    ombrel_rerun_moc_on_new_sources(${target} "${sources}")
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} ombrel_testsupport GTest::gtest GTest::gmock)
    target_compile_definitions(${target} PRIVATE OMBREL_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
                                                 OMBREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    target_precompile_headers(${target} PRIVATE ${OMBREL_TEST_PCH_HEADERS})
    # Line tables only: the sanitizers' stack traces and a debugger's backtrace need no more, and these
    # large sources compile markedly faster without full debug information.
    target_compile_options(${target} PRIVATE $<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    if(NOT ARG_SHARDS OR ARG_SHARDS LESS 2)
        add_test(NAME ${folder} COMMAND ${target} --gtest_color=no)
        set_tests_properties(${folder} PROPERTIES LABELS ${folder} TIMEOUT ${ARG_TIMEOUT}
                             ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
        return()
    endif()
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(shard RANGE ${last})
        math(EXPR number "${shard} + 1")
        set(name ${folder}_${number}_of_${ARG_SHARDS})
        add_test(NAME ${name} COMMAND ${target} --gtest_color=no)
        set_tests_properties(${name} PROPERTIES LABELS ${folder} TIMEOUT ${ARG_TIMEOUT}
                             ENVIRONMENT "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endforeach()
endfunction()
