# The layers of layers.txt, stated to the compiler. Every include names its
# folder from the top of the tree ("format/payload_format.h"), so one
# include directory at the top would let any file include any header. Each
# folder has an include view instead, a directory of the build that holds
# that folder alone (include-views/FOLDER/FOLDER, a link to the source
# folder); a folder's library shows its view to what links it, and links
# the libraries of the folders on its line of layers.txt. A file that
# includes a header of a folder its library does not link finds no such
# header and fails to compile.

set(ZENDRAK_LAYERS_FILE ${PROJECT_SOURCE_DIR}/layers.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZENDRAK_LAYERS_FILE})

# ZENDRAK_LAYERS: the folders in the table's order; ZENDRAK_BELOW_<folder>:
# the folders it may include ("*": every one); ZENDRAK_VIEW_<folder>: its
# include view; ZENDRAK_TOP_VIEWS: the views of the folders that may
# include every one (the tests, the benchmarks), which see the others'
# headers through the libraries they link.
set(ZENDRAK_LAYERS)
set(ZENDRAK_TOP_VIEWS)
file(STRINGS ${ZENDRAK_LAYERS_FILE} zendrak_layer_lines)
foreach(line IN LISTS zendrak_layer_lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE "[ \t]+" ";" words "${line}")
  list(POP_FRONT words folder)
  list(APPEND ZENDRAK_LAYERS ${folder})
  set(ZENDRAK_BELOW_${folder} ${words})
  set(ZENDRAK_VIEW_${folder} ${PROJECT_BINARY_DIR}/include-views/${folder})
  file(MAKE_DIRECTORY ${ZENDRAK_VIEW_${folder}})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${ZENDRAK_VIEW_${folder}}/${folder} SYMBOLIC)
  if(words STREQUAL "*")
    list(APPEND ZENDRAK_TOP_VIEWS ${ZENDRAK_VIEW_${folder}})
  endif()
endforeach()

# zendrak_layer(FOLDER <folder> [SET <set>] [NAME <target>] SOURCES <source>...)
#
# An object library of sources of <folder>, named <set>_<folder> unless
# NAME says otherwise (SET: zendrak unless given). It sees and shows its
# folder's headers, and links the library <set>_<below> of each folder
# below it in layers.txt, whose headers it shows in turn. A set is one
# build of the layers: the tool's and the tests' (zendrak), the stub's
# (with its own flags, zendrak_add_stub in CMakeLists.txt).
function(zendrak_layer)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "FOLDER;SET;NAME" "SOURCES")
  if(NOT arg_FOLDER IN_LIST ZENDRAK_LAYERS OR ZENDRAK_BELOW_${arg_FOLDER} STREQUAL "*")
    message(FATAL_ERROR "zendrak_layer: ${arg_FOLDER} is no layer of layers.txt")
  endif()
  # A source of another folder would see this folder's headers.
  foreach(source IN LISTS arg_SOURCES)
    if(NOT source MATCHES "^${arg_FOLDER}/")
      message(FATAL_ERROR "zendrak_layer: ${source} is no source of ${arg_FOLDER}/")
    endif()
  endforeach()
  if(NOT arg_SET)
    set(arg_SET zendrak)
  endif()
  if(NOT arg_NAME)
    set(arg_NAME ${arg_SET}_${arg_FOLDER})
  endif()
  add_library(${arg_NAME} OBJECT ${arg_SOURCES})
  target_include_directories(${arg_NAME} PUBLIC ${ZENDRAK_VIEW_${arg_FOLDER}})
  foreach(below IN LISTS ZENDRAK_BELOW_${arg_FOLDER})
    target_link_libraries(${arg_NAME} PUBLIC ${arg_SET}_${below})
  endforeach()
endfunction()
