# The installed package in components, so that a headless program takes
# only what it needs:
#   find_package(Varlen COMPONENTS engine data calc)
# engine: the report engine with the platform layer, the viewer parameters
# and the RTF model; calc, data, mail; gui: the Qt layer and the viewers.
# Any other library is the component of its own name (varlen_editor:
# editor). Without COMPONENTS every installed one is loaded, and
# Varlen::varlen with them.

# The component that library NAME belongs to.
function(varlen_component_of name out)
  if(name MATCHES "^varlen_(platform|viewerpar|platform_rtf|engine)$")
    set(c engine)
  elseif(name MATCHES "^varlen_(platform_qt|viewers)$")
    set(c gui)
  else()
    string(REGEX REPLACE "^varlen_" "" c "${name}")
  endif()
  set(${out} ${c} PARENT_SCOPE)
endfunction()

# For every installed library: the components and the outside packages
# its links need, from what it links (PUBLIC, INTERFACE and, for static
# libraries, PRIVATE).
function(varlen_install_package)
  get_property(targets GLOBAL PROPERTY VARLEN_PACKAGE_TARGETS)
  set(components "")
  foreach(t IN LISTS targets)
    varlen_component_of(${t} c)
    list(APPEND components ${c})
    list(APPEND targets_${c} ${t})
    get_target_property(links ${t} LINK_LIBRARIES)
    get_target_property(ilinks ${t} INTERFACE_LINK_LIBRARIES)
    foreach(l IN LISTS links ilinks)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
      if(l MATCHES "^varlen_" AND TARGET ${l})
        varlen_component_of(${l} dc)
        if(NOT dc STREQUAL c)
          list(APPEND requires_${c} ${dc})
        endif()
      elseif(l MATCHES "^Qt6::(.+)$")
        list(APPEND qt_${c} ${CMAKE_MATCH_1})
      elseif(l MATCHES "^([A-Za-z0-9_]+)::")
        set(package ${CMAKE_MATCH_1})
        if(package STREQUAL "SQLite")
          set(package SQLite3)
        endif()
        list(APPEND packages_${c} ${package})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES components)

  # Components in an order where each comes after those it needs.
  set(ordered "")
  set(pending ${components})
  while(pending)
    set(progress FALSE)
    foreach(c IN LISTS pending)
      set(ready TRUE)
      foreach(r IN LISTS requires_${c})
        if(NOT r IN_LIST ordered)
          set(ready FALSE)
        endif()
      endforeach()
      if(ready)
        list(APPEND ordered ${c})
        list(REMOVE_ITEM pending ${c})
        set(progress TRUE)
      endif()
    endforeach()
    if(NOT progress)
      message(FATAL_ERROR "Package components need each other: ${pending}")
    endif()
  endwhile()

  set(VARLEN_PACKAGE_COMPONENTS "set(_Varlen_components ${ordered})\n")
  foreach(c IN LISTS ordered)
    foreach(v requires packages qt)
      if(${v}_${c})
        list(REMOVE_DUPLICATES ${v}_${c})
      endif()
    endforeach()
    string(APPEND VARLEN_PACKAGE_COMPONENTS
      "set(_Varlen_${c}_requires ${requires_${c}})\n"
      "set(_Varlen_${c}_packages ${packages_${c}})\n"
      "set(_Varlen_${c}_qt ${qt_${c}})\n")
    install(EXPORT Varlen_${c}Targets NAMESPACE Varlen:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Varlen
      COMPONENT development)
  endforeach()

  include(CMakePackageConfigHelpers)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VarlenConfig.cmake.in
    ${PROJECT_BINARY_DIR}/VarlenConfig.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Varlen)
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/VarlenConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/VarlenConfig.cmake
                ${PROJECT_BINARY_DIR}/VarlenConfigVersion.cmake
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Varlen COMPONENT development)
endfunction()
