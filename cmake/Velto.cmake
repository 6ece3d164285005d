# Helpers shared by every folder's CMakeLists.txt.

set(VELTO_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(VELTO_WERROR)
  # A precompiled header that the compiler turns down only costs time: it says so and goes on.
  list(APPEND VELTO_WARNINGS -Werror -Wno-error=invalid-pch)
endif()

if(VELTO_SANITIZE AND VELTO_TSAN)
  message(FATAL_ERROR "VELTO_SANITIZE and VELTO_TSAN exclude each other")
endif()
if(VELTO_SANITIZE)
  # UndefinedBehaviorSanitizer less three checks that put a check and a record on every member
  # access and every step of a pointer (AddressSanitizer then pads each record): they made
  # most of an executable's writable data (a test of the whole system keeps 8.7 MB of 23.5),
  # which the leak checker scans byte by byte at the end of every test process, and a third of
  # the compile time. What they would catch still
  # fails a test: a null or out-of-bounds access ends in AddressSanitizer's report; x86-64 reads
  # misaligned values, and stored records are read field by field. (docs/build.md)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=null,alignment,pointer-overflow
                      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(VELTO_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

set(VELTO_LIBRARIES "" CACHE INTERNAL "")

# Precompiled headers: most of a translation unit's compile time went on parsing the standard
# library (and GoogleTest in the tests) again. Every library shares one precompiled set, every
# test executable another; the headers still name what they use, since a build may turn the
# sets off (CMAKE_DISABLE_PRECOMPILE_HEADERS=ON).
set(VELTO_PCH_HEADERS
  algorithm array atomic chrono cmath condition_variable cstddef cstdint cstdio cstdlib cstring
  deque filesystem fstream functional map memory mutex optional set sstream string string_view
  thread tuple unordered_map utility vector)
# velto_precompile(TARGET header...) precompiles <header>... for the target's C++ sources (a
# folder may hold C sources too).
function(velto_precompile target)
  set(headers ${ARGN})
  list(TRANSFORM headers REPLACE "(.+)" "$<$<COMPILE_LANGUAGE:CXX>:<\\1$<ANGLE-R>>")
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
set(VELTO_PCH_STUB ${CMAKE_BINARY_DIR}/velto_pch_stub.cpp)
if(NOT EXISTS ${VELTO_PCH_STUB})
  file(WRITE ${VELTO_PCH_STUB} "// Carries a precompiled header.\n")
endif()
add_library(velto_pch OBJECT ${VELTO_PCH_STUB})
target_include_directories(velto_pch PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
target_compile_options(velto_pch PRIVATE ${VELTO_WARNINGS})
velto_precompile(velto_pch ${VELTO_PCH_HEADERS})

# velto_library(NAME) makes the static library NAME from every .cpp and .c below the calling
# folder. The include root is the repository's top, so headers are named by their path
# ("platform/toolbox/MacMemory.h").
function(velto_library name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT sources)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "// ${name} has no sources yet.\n")
    endif()
    set(sources ${stub})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_compile_options(${name} PRIVATE ${VELTO_WARNINGS})
  target_link_libraries(${name} PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
  target_precompile_headers(${name} REUSE_FROM velto_pch)
  set(VELTO_LIBRARIES ${VELTO_LIBRARIES} ${name} CACHE INTERNAL "")
endfunction()

# How an executable of the tests, fuzz targets and benchmarks links the system: it takes only
# what its own code reaches, and loads only the shared libraries that code calls.
# GoogleTest's archive refers to std::string members that every C++20 object of ours also
# carries as weak copies; named before the C++ runtime, an archive member of the system would be
# pulled in for them, and with it all it calls, until every test linked the whole system. So the
# C++ runtime comes first. Not position-independent: that spares the loader a million
# relocations at each start (the libraries stay position-independent, for the plug-in).
function(velto_link_system name)
  target_link_libraries(${name} PRIVATE stdc++ velto_system ${ARGN})
  target_link_options(${name} PRIVATE LINKER:--as-needed -no-pie)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
endfunction()

# velto_test(NAME SOURCES ... [LABELS ...] [LIBS ...]) makes a GoogleTest executable over the
# system. Each test case runs in its own process, because the system keeps its state in globals.
# Tests that need a service (a JACK server, an X display) carry its label.
function(velto_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LABELS;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${VELTO_WARNINGS})
  target_link_libraries(${name} PRIVATE velto_sanitizer_options velto_testsupport GTest::gmock GTest::gtest)
  velto_link_system(${name} ${T_LIBS})
  target_precompile_headers(${name} REUSE_FROM velto_test_pch)
  set(labels unit)
  if(T_LABELS)
    set(labels ${T_LABELS})
  endif()
  # Tests against a JACK server measure real time: they run alone, so that a loaded machine
  # neither makes their servers miss cycles nor delays the timer thread they listen to.
  set(serial FALSE)
  if("jack" IN_LIST labels)
    set(serial TRUE)
  endif()
  # A test on a real display or against a JACK server exits while the display and JACK client
  # libraries' threads come and go, and the leak checker's walk of a going thread's dynamic
  # thread-local blocks then reads freed memory and kills the passed test. Those tests leave
  # thread-local blocks out of the leak check: their heap, stacks and globals are still checked,
  # and leaving roots out can only add reports, never hide one.
  set(environment)
  if("xvfb" IN_LIST labels OR "jack" IN_LIST labels)
    set(environment ENVIRONMENT "LSAN_OPTIONS=use_unaligned=1:use_tls=0")
  endif()
  # The discovered tests' properties travel as one flat list, in which a test's several labels
  # come apart: the labels go last, so that the serial flag and the time-out always hold (a
  # test keeps its first label only).
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${VELTO_BIN_DIR}
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 300 RUN_SERIAL ${serial} ${environment} LABELS "${labels}")
endfunction()

# velto_fuzzer(NAME SOURCES ... CORPUS dir) builds a fuzz target (a file that defines
# LLVMFuzzerTestOneInput). With VELTO_FUZZ it links libFuzzer; otherwise it links a small
# driver that replays the seed corpus and a bounded set of truncations and byte flips of each
# seed, and that driver runs as a test.
function(velto_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE ${VELTO_WARNINGS})
  if(VELTO_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE velto_system)
  else()
    target_link_libraries(${name} PRIVATE velto_fuzzdriver velto_sanitizer_options)
    velto_link_system(${name})
    if(VELTO_TESTS)
      add_test(NAME ${name} COMMAND ${name} ${F_CORPUS} WORKING_DIRECTORY ${VELTO_BIN_DIR})
      set_tests_properties(${name} PROPERTIES LABELS "unit;fuzz" TIMEOUT 600)
    endif()
  endif()
endfunction()

# velto_bench(NAME SOURCES ...) makes a Google Benchmark executable over the whole system.
function(velto_bench name)
  add_executable(${name} ${ARGN})
  target_compile_options(${name} PRIVATE ${VELTO_WARNINGS})
  target_link_libraries(${name} PRIVATE benchmark::benchmark benchmark::benchmark_main)
  velto_link_system(${name})
endfunction()
