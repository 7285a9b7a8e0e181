# Batches of a unity build, written by us rather than by CMake's own
# UNITY_BUILD: its batch files include every source by absolute path, so
# the batches of a clone elsewhere differ in their text, and so does every
# __FILE__ in them (each test case records one). ccache then finds nothing
# a fresh clone could reuse. Ours include each source by a path relative to
# the batch file; with CCACHE_BASEDIR at the clone's root (scripts/build) a
# fresh clone that builds into build/ hits what another clone left.
#
# A target's C++ sources are taken in their listed order, eight at a time
# (KORVANE_UNITY_BATCH_SIZE; 0 puts all of a target's in one batch); generated sources (moc, qrc) and those marked
# SKIP_UNITY_BUILD_INCLUSION stay on their own. The batched sources remain
# in the target, marked HEADER_FILE_ONLY, so AUTOMOC still reads them and
# their headers.

# korvane_unity_targets(<folder> <out>): the build targets of a folder and
# of every folder below it.
function(korvane_unity_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    korvane_unity_targets(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# korvane_unity_sources(<target> <out>): the target's sources a batch takes,
# as absolute paths in the target's order.
function(korvane_unity_sources target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(taken "")
  foreach(source IN LISTS sources)
    if(source MATCHES "\\$<" OR NOT source MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE
               OUTPUT_VARIABLE path)
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${path}" NORMALIZE generated)
    if(generated)
      continue()
    endif()
    get_source_file_property(skip ${path} TARGET_DIRECTORY ${target}
                             SKIP_UNITY_BUILD_INCLUSION)
    if(skip)
      continue()
    endif()
    list(APPEND taken ${path})
  endforeach()
  set(${out} ${taken} PARENT_SCOPE)
endfunction()

# korvane_unity_batch(<target>): writes the target's batch files (only when
# their text changes, so nothing recompiles for nothing) and compiles them
# in place of the sources they include.
function(korvane_unity_batch target)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
    return()
  endif()
  korvane_unity_sources(${target} sources)
  list(LENGTH sources count)
  if(count EQUAL 0)
    return()
  endif()
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(unity_dir ${binary_dir}/${target}_unity)
  set(size ${KORVANE_UNITY_BATCH_SIZE})
  if(size LESS_EQUAL 0)
    set(size ${count})
  endif()
  set(batches "")
  set(text "")
  set(in_batch 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    list(GET sources ${i} source)
    file(RELATIVE_PATH relative ${unity_dir} ${source})
    string(APPEND text "#include \"${relative}\"\n")
    math(EXPR in_batch "${in_batch} + 1")
    if(in_batch EQUAL size OR i EQUAL last)
      list(LENGTH batches number)
      set(batch ${unity_dir}/batch_${number}.cpp)
      file(CONFIGURE OUTPUT ${batch} CONTENT "${text}")
      list(APPEND batches ${batch})
      set(text "")
      set(in_batch 0)
    endif()
  endforeach()
  set_source_files_properties(${sources} TARGET_DIRECTORY ${target}
                              PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${batches})
  if(KORVANE_STANDALONE_CHECK AND count GREATER 1 AND type MATCHES "LIBRARY$")
    korvane_standalone_check(${target} "${sources}")
  endif()
endfunction()

# korvane_standalone_check(<target> <sources>): an object library that
# compiles each of the target's batched sources on its own, as the build
# without batches does (scripts/fuzz), so that a source which compiles only
# after the others of its batch fails every build. Each source comes through
# a file of its own that includes it, as the batches do: the sources
# themselves are headers in this folder's view. Optimisation and debug
# information off: only whether it compiles counts, and ccache keeps the rest.
function(korvane_standalone_check target sources)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(alone_dir ${binary_dir}/${target}_alone)
  set(files "")
  foreach(source IN LISTS sources)
    get_filename_component(stem ${source} NAME_WE)
    list(LENGTH files number)
    set(file ${alone_dir}/${number}_${stem}.cpp)
    file(RELATIVE_PATH relative ${alone_dir} ${source})
    file(CONFIGURE OUTPUT ${file} CONTENT "#include \"${relative}\"\n")
    list(APPEND files ${file})
  endforeach()
  set(check ${target}_alone)
  add_library(${check} OBJECT ${files})
  # What the target's sources see, the usage requirements of what it links
  # included; read when generated, as those may be targets of other folders.
  target_include_directories(${check} PRIVATE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
  target_compile_definitions(${check} PRIVATE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
  target_compile_options(${check} PRIVATE $<TARGET_PROPERTY:${target},COMPILE_OPTIONS>)
  # The moc files a source includes are the target's own.
  get_target_property(automoc ${target} AUTOMOC)
  if(automoc)
    target_include_directories(${check} PRIVATE ${binary_dir}/${target}_autogen/include)
    add_dependencies(${check} ${target})
  endif()
  target_compile_options(${check} PRIVATE -O0 -g0)
endfunction()

function(korvane_unity_all)
  korvane_unity_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    korvane_unity_batch(${target})
  endforeach()
endfunction()
