# varnex_check_headers(<directory>): every header listed among the sources of
# a target in <directory> or below it is compiled on its own, in a source file
# that includes nothing else, as part of the build. The checks use neither the
# precompiled header nor unity batches, which would otherwise hide a header
# that leans on what an earlier include brought in. Each header is checked
# once, with the include paths, definitions and libraries of the first target
# that lists it.
#
# Only the compiler's front end matters here: the checks are built unoptimised,
# uninstrumented and without debug information, which keeps them to a few
# minutes of CPU time for the whole tree.

function(varnex_collect_targets dir out)
    get_directory_property(targets DIRECTORY ${dir} BUILDSYSTEM_TARGETS)
    get_directory_property(subdirs DIRECTORY ${dir} SUBDIRECTORIES)
    foreach(subdir ${subdirs})
        varnex_collect_targets(${subdir} more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(varnex_check_headers dir)
    varnex_collect_targets(${dir} targets)
    set(checked)
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
            continue()
        endif()
        get_target_property(sources ${target} SOURCES)
        get_target_property(source_dir ${target} SOURCE_DIR)
        set(units)
        set(includes_forms FALSE)
        foreach(source ${sources})
            if(NOT source MATCHES "\\.h$")
                continue()
            endif()
            get_filename_component(header ${source} ABSOLUTE BASE_DIR ${source_dir})
            file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${header})
            if(relative MATCHES "^\\.\\./" OR relative IN_LIST checked)
                continue()
            endif()
            list(APPEND checked ${relative})
            set(unit ${CMAKE_BINARY_DIR}/headercheck/${relative}.cpp)
            set(VARNEX_CHECKED_HEADER ${header})
            # Rewritten only when it changes, so a new configure rebuilds nothing.
            file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"@VARNEX_CHECKED_HEADER@\"\n" @ONLY)
            list(APPEND units ${unit})
            file(STRINGS ${header} forms REGEX "#include \"ui_")
            if(forms)
                set(includes_forms TRUE)
            endif()
        endforeach()
        if(NOT units)
            continue()
        endif()

        set(check ${target}_headercheck)
        add_library(${check} OBJECT ${units})
        get_target_property(libraries ${target} LINK_LIBRARIES)
        if(libraries)
            target_link_libraries(${check} PRIVATE ${libraries})
        endif()
        if(NOT type MATCHES "^(EXECUTABLE|MODULE_LIBRARY)$")
            target_link_libraries(${check} PRIVATE ${target})
        endif()
        target_include_directories(${check} PRIVATE
            $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
        target_compile_definitions(${check} PRIVATE
            $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
        # A window's header may include its form's generated header, made when
        # the target itself is built.
        if(includes_forms)
            get_target_property(binary_dir ${target} BINARY_DIR)
            target_include_directories(${check} PRIVATE ${binary_dir}/${target}_autogen/include)
            add_dependencies(${check} ${target})
        endif()
        set_target_properties(${check} PROPERTIES
            AUTOMOC OFF AUTOUIC OFF AUTORCC OFF
            UNITY_BUILD OFF
            DISABLE_PRECOMPILE_HEADERS ON
            COMPILE_OPTIONS "-Wall;-Wextra;-O0;-g0")
    endforeach()
    list(LENGTH checked count)
    message(STATUS "Headers compiled on their own: ${count}")
endfunction()
