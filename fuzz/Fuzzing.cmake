# Builds the fuzz targets (VERMOLA_FUZZ) as a project of their own with clang, when clang can link
# a libFuzzer program, and runs each of them for a short, fixed number of runs as a test. Each target
# fuzz/fuzz_NAME.cc starts from its committed seed corpus fuzz/corpus/NAME; new inputs go to a
# scratch folder in the build tree, emptied at each run so that every run does the same work, and
# never into the source tree.
set(VERMOLA_FUZZ_RUNS 50000 CACHE STRING "Runs of each fuzz target in the tests")
# A run of these does more (whole commands over files; a form and its screen; three decodings of
# up to 4 KiB; a zip packed and a workbook opened twice), so they get fewer runs, to take a few
# seconds each like the others.
set(VERMOLA_FUZZ_RUNS_data_file 5000 CACHE STRING "Runs of fuzz_data_file in the tests")
set(VERMOLA_FUZZ_RUNS_form 20000 CACHE STRING "Runs of fuzz_form in the tests")
set(VERMOLA_FUZZ_RUNS_keys 30000 CACHE STRING "Runs of fuzz_keys in the tests")
set(VERMOLA_FUZZ_RUNS_xlsx 5000 CACHE STRING "Runs of fuzz_xlsx in the tests")

find_program(VERMOLA_CLANGXX NAMES clang++ clang++-14)
set(probe_dir ${CMAKE_BINARY_DIR}/fuzz-probe)
file(WRITE ${probe_dir}/probe.cc
     "#include <cstddef>\n#include <cstdint>\n"
     "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
set(fuzz_ok FALSE)
if(VERMOLA_CLANGXX)
  execute_process(
    COMMAND ${VERMOLA_CLANGXX} -fsanitize=fuzzer,address,undefined ${probe_dir}/probe.cc
            -o ${probe_dir}/probe
    RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
  if(probe_result EQUAL 0)
    set(fuzz_ok TRUE)
  endif()
endif()

if(NOT fuzz_ok AND VERMOLA_REQUIRE_ALL)
  message(FATAL_ERROR "clang++ with libFuzzer (Debian: clang, libclang-rt-14-dev) is missing")
elseif(NOT fuzz_ok)
  message(WARNING "Fuzz targets not built: clang++ with libFuzzer (Debian: clang, libclang-rt-14-dev) is missing")
  return()
endif()

# The inner build runs again only when a source it compiles has changed, so a build with nothing
# to do does nothing here either.
include(ExternalProject)
ExternalProject_Add(fuzz_targets
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/fuzz
  BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${VERMOLA_CLANGXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
             -DVERMOLA_GENERATED_DIR=${VERMOLA_GENERATED_DIR}
  CMAKE_GENERATOR ${CMAKE_GENERATOR}
  INSTALL_COMMAND "")
# The fuzz targets build every room but the programs' own files (fuzz/CMakeLists.txt), so all of
# their files count.
get_property(room_files GLOBAL PROPERTY VERMOLA_ROOM_FILES)
file(GLOB fuzz_inputs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/script_terminal.*
  ${PROJECT_SOURCE_DIR}/tests/support/rows_read.h ${PROJECT_SOURCE_DIR}/tests/support/zip_parts.h
  ${PROJECT_SOURCE_DIR}/tests/support/exchange_sort.h ${PROJECT_SOURCE_DIR}/fuzz/*.cc
  ${PROJECT_SOURCE_DIR}/fuzz/*.h ${PROJECT_SOURCE_DIR}/fuzz/CMakeLists.txt)
list(APPEND fuzz_inputs ${room_files})
ExternalProject_Add_StepDependencies(fuzz_targets build ${fuzz_inputs}
                                     ${VERMOLA_GENERATED_DIR}/vermola/version.h
                                     ${VERMOLA_GENERATED_DIR}/vermola/locale_dir.h)

file(GLOB fuzz_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/fuzz_*.cc)
foreach(source ${fuzz_sources})
  get_filename_component(target ${source} NAME_WE)
  string(REGEX REPLACE "^fuzz_" "" name ${target})
  set(scratch ${CMAKE_BINARY_DIR}/fuzz/found/${name})
  # A failing input is kept in the build tree under an absolute name: a target may change its
  # current directory.
  set(artifacts ${CMAKE_BINARY_DIR}/fuzz/artifacts)
  set(runs ${VERMOLA_FUZZ_RUNS})
  if(DEFINED VERMOLA_FUZZ_RUNS_${name})
    set(runs ${VERMOLA_FUZZ_RUNS_${name}})
  endif()
  add_test(NAME fuzz.${name}
           COMMAND sh -c "rm -rf \"$1\" && mkdir -p \"$1\" \"$5\" && exec \"$2\" -runs=$3 -seed=1 -artifact_prefix=\"$5/$6-\" \"$1\" \"$4\""
                   _ ${scratch} ${CMAKE_BINARY_DIR}/fuzz/${target} ${runs}
                   ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name} ${artifacts} ${name})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz)
endforeach()
