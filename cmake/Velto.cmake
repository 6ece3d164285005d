# Helpers shared by every folder's CMakeLists.txt.

set(VELTO_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(VELTO_WERROR)
  list(APPEND VELTO_WARNINGS -Werror)
endif()

if(VELTO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

set(VELTO_LIBRARIES "" CACHE INTERNAL "")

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
  set(VELTO_LIBRARIES ${VELTO_LIBRARIES} ${name} CACHE INTERNAL "")
endfunction()

# velto_test(NAME SOURCES ... [LABELS ...]) makes a GoogleTest executable over the whole system.
# Each test case runs in its own process, because the system keeps its state in globals.
# Tests that need a service (a JACK server, an X display) carry its label.
function(velto_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LABELS;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${VELTO_WARNINGS})
  target_link_libraries(${name} PRIVATE velto_sanitizer_options velto_testsupport velto_system ${T_LIBS})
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
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${VELTO_BIN_DIR}
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS "${labels}" TIMEOUT 300 RUN_SERIAL ${serial})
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
    target_link_libraries(${name} PRIVATE velto_fuzzdriver velto_sanitizer_options velto_system)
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
  target_link_libraries(${name} PRIVATE benchmark::benchmark benchmark::benchmark_main velto_system)
endfunction()
