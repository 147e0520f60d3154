include(${CMAKE_CURRENT_LIST_DIR}/VarlenPackage.cmake)

# varlen_add_library(NAME SOURCES...): a library of one folder, its public
# headers under include/, installed and exported.
function(varlen_add_library name)
  add_library(${name} ${ARGN})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  varlen_component_of(${name} component)
  set_property(GLOBAL APPEND PROPERTY VARLEN_PACKAGE_TARGETS ${name})
  install(TARGETS ${name} EXPORT Varlen_${component}Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
    install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
      COMPONENT development)
  endif()
endfunction()

# varlen_glob_library(NAME DIR): the same, its sources every .cpp under DIR/src.
function(varlen_glob_library name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  varlen_add_library(${name} ${sources})
endfunction()

# varlen_soname(VAR LIBRARY): the name to dlopen a library by, taken from the
# file its development link points to (libpq.so -> libpq.so.5.15: libpq.so.5).
function(varlen_soname var library)
  get_filename_component(real "${library}" REALPATH)
  get_filename_component(name "${real}" NAME)
  if(NOT name MATCHES "^(.+\\.so\\.[0-9]+)")
    message(FATAL_ERROR "cannot tell the soname of ${library} (${real})")
  endif()
  set(${var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
