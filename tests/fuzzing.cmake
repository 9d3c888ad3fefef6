# Fuzz targets of the parsers that take outside bytes.
#
# varnex_add_fuzz_target(<name> SOURCES <src>... [LIBRARIES <lib>...]
#                        [SEEDS <dir>...] [DICT <file>])
#
# A target is one source defining LLVMFuzzerTestOneInput (and, where it needs
# one-time set-up, LLVMFuzzerInitialize). In every build it is also linked
# with a plain driver (fuzzdriver.cpp) into a program that feeds it each file
# of its seed folders, and the suite runs that program: the seeds and every
# input that ever found a fault (kept among the seeds) are regression tests
# under the sanitizers of the build, with either compiler. The seed folder
# defaults to fuzz-seeds/<name> beside the target's source.
#
# With VARNEX_FUZZ=ON (clang only) the whole tree is built with the fuzzer's
# coverage instrumentation and each target is a libFuzzer program instead;
# scripts/test.sh runs them all for VARNEX_FUZZ_SECONDS each from the list
# written to fuzz-targets.txt in the build folder (a line per target: its
# name, its dictionary or "-", its seed folders), the programs in fuzzbin/.
set(VARNEX_FUZZ_LIST ${CMAKE_BINARY_DIR}/fuzz-targets.txt)
file(WRITE ${VARNEX_FUZZ_LIST} "")

function(varnex_add_fuzz_target name)
    cmake_parse_arguments(PARSE_ARGV 1 fuzz "" "DICT" "SOURCES;LIBRARIES;SEEDS")
    if(NOT fuzz_LIBRARIES)
        set(fuzz_LIBRARIES varnex)
    endif()
    if(NOT fuzz_SEEDS)
        set(fuzz_SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz-seeds/${name})
    endif()
    if(VARNEX_FUZZ)
        add_executable(${name} ${fuzz_SOURCES})
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzbin)
        set(dict "-")
        if(fuzz_DICT)
            set(dict ${fuzz_DICT})
        endif()
        list(JOIN fuzz_SEEDS " " seeds)
        file(APPEND ${VARNEX_FUZZ_LIST} "${name} ${dict} ${seeds}\n")
    else()
        add_executable(${name} ${fuzz_SOURCES} ${VARNEX_TESTS_DIR}/fuzzdriver.cpp)
        set(dir ${CMAKE_BINARY_DIR}/testbin/${name})
        set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dir})
        add_test(NAME ${name} COMMAND ${name} ${fuzz_SEEDS} WORKING_DIRECTORY ${dir})
        set_tests_properties(${name} PROPERTIES
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C;LC_ALL=C;LSAN_OPTIONS=suppressions=${VARNEX_TESTS_DIR}/lsan.supp;UBSAN_OPTIONS=print_stacktrace=1;ASAN_OPTIONS=fast_unwind_on_malloc=0"
            TIMEOUT 600)
    endif()
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${fuzz_LIBRARIES})
endfunction()
