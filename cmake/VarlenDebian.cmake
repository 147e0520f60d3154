# Debian packages from the install components (cmake --build build --target
# package, into build/packages/):
#   libvarlen1      runtime      libvarlen.so.1 and the mail layer libvarlen-mapi.so.1
#   libvarlen-dev   development  headers, archives, CMake package, pkg-config
#   varlen          cli          the command, its GUI module, completion, manual pages
#   varlen-designer designer     the designer (the editor comes with the command)
#   python3-varlen  python       import varlen (when the module is built)
# Versions come from project(); library dependencies from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varlen)
set(CPACK_PACKAGE_VENDOR "The Varlen developers")
set(VARLEN_PACKAGE_CONTACT "Varlen developers <varlen@example.org>" CACHE STRING "Maintainer of the Debian packages")
set(CPACK_PACKAGE_CONTACT "${VARLEN_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "report generation from templates")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development cli designer)
if(TARGET varlen_python)
  list(APPEND CPACK_COMPONENTS_ALL python)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Our own libraries, where dpkg-shlibdeps looks for the packages' own objects.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/runtime ${PROJECT_BINARY_DIR}/mail)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(_varlen_exact "= ${PROJECT_VERSION}-1")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libvarlen1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)  # with the ldconfig trigger
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "Varlen report engine, run-time libraries
 The report engine, the calculator, the data sets (SQLite, CSV,
 PostgreSQL) and the mail layer of Varlen, as shared libraries.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libvarlen-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# The archives link these; find_package(Varlen) looks for them.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
  "libvarlen1 (${_varlen_exact}), libsqlite3-dev, libcups2-dev, libfmt-dev, nlohmann-json3-dev")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_RECOMMENDS "libpq-dev, pkg-config")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS "qt6-base-dev, libcurl4-openssl-dev")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "Varlen report engine, development files
 Headers, static libraries, the CMake package (find_package(Varlen)) and
 the pkg-config file varlen-engine for programs that make reports with
 Varlen.")

set(CPACK_DEBIAN_CLI_PACKAGE_NAME varlen)
set(CPACK_DEBIAN_CLI_PACKAGE_SECTION text)
# The mail layer is loaded on first use, which dpkg-shlibdeps cannot see.
set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "libvarlen1 (${_varlen_exact})")
set(CPACK_DEBIAN_CLI_DESCRIPTION "report generation from templates, command line
 varlen fills HTML, RTF or text templates from SQLite, CSV or PostgreSQL
 data, and shows, prints, converts and mails the reports.")

set(CPACK_DEBIAN_DESIGNER_PACKAGE_NAME varlen-designer)
set(CPACK_DEBIAN_DESIGNER_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_DESIGNER_PACKAGE_DEPENDS "varlen (${_varlen_exact})")
set(CPACK_DEBIAN_DESIGNER_DESCRIPTION "report generation from templates, designer
 A designer for report forms: the report component, its data binding and
 the code that feeds it, with the report editor of the varlen command.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-varlen)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
# varlen.run runs the command; the module's Python comes from the system.
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "varlen (${_varlen_exact}), ${VARLEN_PYTHON_DEPENDS}")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "report generation from templates, Python module
 import varlen: varlen.run() runs reports as the varlen command does, with
 records from data files or from Python iterables; varlen.Report is the
 report component fed by Python handlers.")

# What Debian asks of every package: its copyright and change log.
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} c)
  set(name ${CPACK_DEBIAN_${c}_PACKAGE_NAME})
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${name} COMPONENT ${component} EXCLUDE_FROM_ALL)
  set(log ${PROJECT_BINARY_DIR}/debian/${name}/changelog.Debian)
  string(TIMESTAMP stamp "%a, %d %b %Y %H:%M:%S +0000" UTC)
  file(WRITE ${log} "${name} (${PROJECT_VERSION}-1) unstable; urgency=low\n\n"
                    "  * Built from the Varlen sources.\n\n"
                    " -- ${CPACK_PACKAGE_CONTACT}  ${stamp}\n")
  file(ARCHIVE_CREATE OUTPUT ${log}.gz PATHS ${log} FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9)
  install(FILES ${log}.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${name} COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

include(CPack)
