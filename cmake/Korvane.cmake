# Shared build helpers. Every library folder lists its sources by glob, so a
# new file needs no edit of a CMakeLists; re-run is automatic (CONFIGURE_DEPENDS).

set(KORVANE_WARNINGS -Wall -Wextra)

# Line tables are all that backtraces, sanitizer reports and profiles need;
# full debug information (variable locations) costs about a third of the
# compile time and most of the build folder. KORVANE_FULL_DEBUG_INFO brings
# it back for a debugging session. Given after the build type's -g, so it wins.
if(NOT KORVANE_FULL_DEBUG_INFO)
  add_compile_options($<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
endif()

# KORVANE_UNITY_BUILD: batches of files compiled as one, so the headers
# they share are parsed once per batch instead of once per file. An edit
# recompiles its whole batch, which a small batch keeps short. Files of a
# batch share one translation unit, so names in anonymous namespaces and
# static functions must differ between the files of a target.
if(KORVANE_UNITY_BUILD)
  # GCC warns of a class in an included file that uses a type from an
  # anonymous namespace, as a header shared between translation units would
  # break it; in a batch that is every test fixture, and no batched source
  # is shared.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND KORVANE_WARNINGS -Wno-subobject-linkage)
  endif()
  include(${CMAKE_CURRENT_LIST_DIR}/KorvaneUnity.cmake)
  # Once every folder is read, so that the targets' last sources and
  # properties (AUTOMOC) are known.
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL korvane_unity_all)
endif()

# The headers nearly every file of a library or test includes, parsed once
# per target instead of once per file.
set(KORVANE_PCH_HEADERS <algorithm> <atomic> <cmath> <cstdint> <cstring> <functional> <map> <memory>
                        <mutex> <set> <sstream> <stdexcept> <string> <thread> <utility> <vector>)
set(KORVANE_TEST_PCH_HEADERS ${KORVANE_PCH_HEADERS} <gtest/gtest.h>)

# korvane_precompile(<target> <headers>...): nothing when KORVANE_PCH is off.
function(korvane_precompile target)
  if(KORVANE_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

if(SANITIZE)
  add_compile_options(-fsanitize=${SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${SANITIZE})
endif()
# Under TSan every program is told what Qt's event queue orders
# (tests/sanitizers/QueuedCallOrder.cpp): the queued calls and deferred
# deletes of any program that uses Qt. Linked into every executable once all
# folders are read; the symbol pulls it out of its archive, so that its
# operator new is the program's.
if(SANITIZE MATCHES "thread")
  add_library(korvane_queued_call_order STATIC ${PROJECT_SOURCE_DIR}/tests/sanitizers/QueuedCallOrder.cpp)
  target_link_libraries(korvane_queued_call_order PUBLIC ${CMAKE_DL_LIBS})
  # Its operator new must jump to the runtime's (see the file).
  target_compile_options(korvane_queued_call_order PRIVATE ${KORVANE_WARNINGS} -fno-sanitize=thread)
  target_link_options(korvane_queued_call_order INTERFACE -Wl,--undefined=korvane_order_queued_calls)

  function(korvane_executables dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    set(found "")
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        list(APPEND found ${target})
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
      korvane_executables(${sub} below)
      list(APPEND found ${below})
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
  endfunction()
  function(korvane_order_queued_calls_everywhere)
    korvane_executables(${PROJECT_SOURCE_DIR} executables)
    foreach(target IN LISTS executables)
      target_link_libraries(${target} PRIVATE korvane_queued_call_order)
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL korvane_order_queued_calls_everywhere)
endif()
# ASan's options where a test or a build step sets its own (keep in step with
# scripts/sanitizer-env). intercept_tls_get_addr=0: GCC 12's runtime takes a
# thread's dynamic TLS block for an old glibc's header whenever the block
# happens to start 16 bytes into a page, and the leak checker's tracer then
# crashes at exit ("Tracer caught signal 11") after a test passed.
set(KORVANE_ASAN_OPTIONS "detect_leaks=1:intercept_tls_get_addr=0")
# What a test preloads under ASan to keep unloaded libraries' globals
# (tests/sanitizers/KeepLibrariesLoaded.c); ASan's runtime must come first.
if(SANITIZE MATCHES "address")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(KORVANE_ASAN_KEEP_LIBRARIES
      "${asan_runtime}:${CMAKE_BINARY_DIR}/tests/sanitizers/libkorvane_keep_libraries.so")
endif()

# Coverage feedback for libFuzzer in every library; only the fuzz targets
# link the fuzzer's own main (fuzz/CMakeLists.txt).
if(KORVANE_FUZZING)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KORVANE_FUZZING needs clang (scripts/fuzz sets it up)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# korvane_library(<target> [EXCLUDE regex])
# A static library of every .cpp below the current folder, tests/ excluded,
# and whatever else the regex matches (sub-folders that are libraries of
# their own).
function(korvane_library target)
  cmake_parse_arguments(L "" "EXCLUDE" "" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/tests/")
  if(L_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${L_EXCLUDE}")
  endif()
  if(NOT sources)
    message(FATAL_ERROR "${target}: no sources in ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${KORVANE_WARNINGS})
  korvane_precompile(${target} ${KORVANE_PCH_HEADERS})
endfunction()

# korvane_test(<target> [QT_PLATFORM] [ENVIRONMENT NAME=value] [PROCESSORS n] SOURCES ... [LIBS ...] [LABELS ...])
# One gtest executable; every test case runs as its own ctest test in its own
# process, so process-wide state (registries, one-time switches) never leaks
# from one case into the next.
#
# PROCESSORS: the cores each case keeps busy (a case that starts the program,
# which renders on every core), so that ctest -j runs no more of them at once
# than the machine can take.
#
# QT_PLATFORM: the test starts a Qt GUI application on Qt's offscreen platform
# plugin. Under ASan such a test runs with the slow unwinder, so that the leak
# rule for the plugin's own start-up objects sees the plugin's frame (Qt has
# no frame pointers); every other test keeps the fast one. Never for a test
# that draws through Mesa: llvmpipe's JIT registers unwind tables, which
# allocates inside libgcc's unwinder lock, and the slow unwinder then waits
# on that lock in the same thread for ever.
function(korvane_test target)
  cmake_parse_arguments(T "QT_PLATFORM" "ENVIRONMENT;PROCESSORS" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_SOURCES)
    message(FATAL_ERROR "${target}: no test sources")
  endif()
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS} korvane_test_support
                        GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(${target} PRIVATE ${KORVANE_WARNINGS})
  list(LENGTH T_SOURCES count)
  # One file gains nothing from a header parsed for it alone.
  if(count GREATER 1)
    korvane_precompile(${target} ${KORVANE_TEST_PCH_HEADERS})
  endif()
  set(props "")
  if(T_QT_PLATFORM AND SANITIZE MATCHES "address")
    list(APPEND props ENVIRONMENT "ASAN_OPTIONS=${KORVANE_ASAN_OPTIONS}:fast_unwind_on_malloc=0")
  elseif(T_ENVIRONMENT)
    list(APPEND props ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  if(props)
    list(PREPEND props PROPERTIES)
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
                       TEST_LIST ${target}_TESTS ${props})
  if(T_LABELS)
    # Not through PROPERTIES: the discovery script writes a list of labels
    # out unquoted, and every test then had the first label only. This file
    # runs after the discovered tests are added, with their names at hand.
    set(label_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
    file(WRITE ${label_file}
         "foreach(test IN LISTS ${target}_TESTS)\n"
         "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${T_LABELS}\")\n"
         "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_file})
  endif()
  if(T_PROCESSORS)
    set(processors_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_processors.cmake)
    file(WRITE ${processors_file}
         "foreach(test IN LISTS ${target}_TESTS)\n"
         "  set_tests_properties(\"\${test}\" PROPERTIES PROCESSORS ${T_PROCESSORS})\n"
         "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${processors_file})
  endif()
endfunction()

# korvane_bench(<target> SOURCES ... [LIBS ...])
function(korvane_bench target)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${B_SOURCES})
  target_link_libraries(${target} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_compile_options(${target} PRIVATE ${KORVANE_WARNINGS})
  list(LENGTH B_SOURCES count)
  if(count GREATER 1)
    korvane_precompile(${target} ${KORVANE_PCH_HEADERS})
  endif()
endfunction()

# korvane_bridge_test(<target> SOURCES ... [LIBS ...] [LABELS ...])
# A test of a bridge folder: the bridge tests' main (a GUI application
# without display, the module's QML types registered) and their support
# (tests/support/bridge).
function(korvane_bridge_test target)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  set(labels "")
  if(T_LABELS)
    set(labels LABELS ${T_LABELS})
  endif()
  korvane_test(${target}
               SOURCES ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/bridge/BridgeTestMain.cpp
               LIBS ${T_LIBS} korvane_bridge_test_support ${labels})
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
endfunction()
