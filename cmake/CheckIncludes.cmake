# The include check: every file of src/, app/ and bench/ includes only headers of its own
# folder and of the folders that cmake/KelmoraLayers.cmake lets its folder use, and Qt
# headers only where the map allows them; every folder of src/ and app/ has its place in
# the map, and docs/architecture.md shows the map as it is. Prints one line per problem
# and fails when there is any.
#   cmake -DKELMORA_SOURCE_DIR=<source tree> -P cmake/CheckIncludes.cmake
cmake_minimum_required(VERSION 3.22)
if(NOT KELMORA_SOURCE_DIR)
  message(FATAL_ERROR "KELMORA_SOURCE_DIR is not set")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/KelmoraLayers.cmake)

# Folders under src/ that others include as "<folder>/<header>".
set(includable ${KELMORA_CORE_LAYERS} ui)
set(problems "")

# Every folder of the tree has its place in the map.
file(GLOB entries RELATIVE ${KELMORA_SOURCE_DIR} ${KELMORA_SOURCE_DIR}/src/* ${KELMORA_SOURCE_DIR}/app/*)
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY ${KELMORA_SOURCE_DIR}/${entry})
    string(REGEX REPLACE "^src/" "" folder ${entry})
    if(NOT folder IN_LIST KELMORA_CHECKED_FOLDERS)
      list(APPEND problems "${entry}: a folder without a place in cmake/KelmoraLayers.cmake")
    endif()
  endif()
endforeach()

foreach(folder IN LISTS KELMORA_CHECKED_FOLDERS)
  if(folder IN_LIST includable)
    set(dir src/${folder})
  else()
    set(dir ${folder})
  endif()
  set(allowed ${KELMORA_MAY_USE_${folder}})
  if(folder IN_LIST includable)
    list(APPEND allowed ${folder})
  endif()
  file(GLOB_RECURSE files RELATIVE ${KELMORA_SOURCE_DIR}
    ${KELMORA_SOURCE_DIR}/${dir}/*.h ${KELMORA_SOURCE_DIR}/${dir}/*.cpp
    ${KELMORA_SOURCE_DIR}/${dir}/*.inc)
  foreach(file IN LISTS files)
    file(STRINGS ${KELMORA_SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(line MATCHES "include[ \t]*\"([^\"]+)\"")
        set(header ${CMAKE_MATCH_1})
        # A header without a folder is one beside the file.
        if(header MATCHES "^([^/]+)/" AND NOT CMAKE_MATCH_1 IN_LIST allowed)
          list(APPEND problems "${file}: includes \"${header}\" (${folder} may not use ${CMAKE_MATCH_1}/)")
        endif()
      elseif(line MATCHES "include[ \t]*<(Q[^>]*)>")
        if(NOT folder IN_LIST KELMORA_QT_FOLDERS)
          list(APPEND problems "${file}: includes <${CMAKE_MATCH_1}> (only ${KELMORA_QT_FOLDERS}/ includes Qt)")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

# docs/architecture.md has one table line per folder: | folder | what it may use |
set(doc ${KELMORA_SOURCE_DIR}/docs/architecture.md)
if(EXISTS ${doc})
  file(STRINGS ${doc} doclines REGEX "^\\|")
else()
  set(doclines "")
endif()
foreach(folder IN LISTS KELMORA_CHECKED_FOLDERS)
  set(uses ${KELMORA_MAY_USE_${folder}})
  if(uses)
    list(JOIN uses ", " uses)
  else()
    set(uses "nothing")
  endif()
  set(expected "| ${folder} | ${uses} |")
  list(FIND doclines "${expected}" at)
  if(at EQUAL -1)
    list(APPEND problems "docs/architecture.md: no line \"${expected}\"")
  endif()
endforeach()

if(problems)
  foreach(problem IN LISTS problems)
    message(NOTICE "${problem}")
  endforeach()
  list(LENGTH problems count)
  message(FATAL_ERROR "${count} problems against the layer map")
endif()
message(STATUS "Includes follow the layer map.")
