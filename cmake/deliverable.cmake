# The library folder as users get it, and the two ways it reaches them.
#
# ${VORLANE_OUT} already holds the library, its class loaders and the help patches; the
# target vorlane_folder adds the examples, the meta patch, the README and the LICENSE, so that
# the build folder is the folder that gets installed and packaged.
#
#   cmake --install BUILD [--prefix P]   P/lib/pd/extra/vorlane (Linux), P/Pd/vorlane (macOS);
#                                        P defaults to ~/.local (Linux) or ~/Library (macOS) of
#                                        whoever runs the install
#   cmake --build BUILD --target deken  BUILD/vorlane[v1.1](Linux-amd64-32).dek, the archive
#                                        Pd's package manager installs (one top folder vorlane/)

add_custom_target(vorlane_folder ALL
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/examples ${VORLANE_OUT}/examples
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/vorlane-meta.pd ${CMAKE_SOURCE_DIR}/README.md
          ${CMAKE_SOURCE_DIR}/LICENSE ${VORLANE_OUT}
  VERBATIM)
add_dependencies(vorlane_folder vorlane vorlane_class_loader help_patches)

# Install: the folder as it stands.
if(APPLE)
  set(VORLANE_HOME_PREFIX "Library")
  set(VORLANE_INSTALL_SUBDIR "Pd")
else()
  set(VORLANE_HOME_PREFIX ".local")
  set(VORLANE_INSTALL_SUBDIR "lib/pd/extra")
endif()
# (A build folder configured before this file existed holds CMake's own default, /usr/local.)
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT OR
   (NOT DEFINED CACHE{VORLANE_DEFAULT_PREFIX} AND CMAKE_INSTALL_PREFIX STREQUAL "/usr/local"))
  set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/${VORLANE_HOME_PREFIX}" CACHE PATH "Install prefix" FORCE)
  set(VORLANE_DEFAULT_PREFIX "${CMAKE_INSTALL_PREFIX}" CACHE INTERNAL "")
endif()
# A prefix left at its default follows the home folder of whoever installs, not of whoever
# configured the build.
install(CODE "
  if(\"\${CMAKE_INSTALL_PREFIX}\" STREQUAL \"${VORLANE_DEFAULT_PREFIX}\")
    set(CMAKE_INSTALL_PREFIX \"\$ENV{HOME}/${VORLANE_HOME_PREFIX}\")
  endif()")
install(DIRECTORY ${VORLANE_OUT}/ DESTINATION ${VORLANE_INSTALL_SUBDIR}/vorlane USE_SOURCE_PERMISSIONS)

# Package: deken's file name is library[vVERSION](OS-MACHINE-FLOATSIZE).dek, a zip archive,
# with the machine named as deken names it.
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" vorlane_machine)
if(vorlane_machine MATCHES "^(x86_64|amd64)$")
  set(vorlane_machine "amd64")
elseif(vorlane_machine MATCHES "^i[3-6]86$")
  set(vorlane_machine "i386")
elseif(vorlane_machine MATCHES "^(aarch64|arm64)$")
  set(vorlane_machine "arm64")
elseif(vorlane_machine MATCHES "^armv7")
  set(vorlane_machine "armv7")
endif()
set(VORLANE_DEKEN_NAME "vorlane[v${PROJECT_VERSION}](${CMAKE_SYSTEM_NAME}-${vorlane_machine}-32).dek")
set(VORLANE_DEKEN_FILE ${CMAKE_BINARY_DIR}/${VORLANE_DEKEN_NAME})
# Written by CMake itself (no zip program), from the build folder, whose library folder is
# already named vorlane; not part of a plain build. The package tests write it the same way
# first, without rebuilding the folder that other tests are reading.
set(VORLANE_DEKEN_COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}
    ${CMAKE_COMMAND} -E tar cf ${VORLANE_DEKEN_FILE} --format=zip vorlane)
add_custom_target(deken
  COMMAND ${VORLANE_DEKEN_COMMAND}
  COMMAND ${CMAKE_COMMAND} -E echo "package: ${VORLANE_DEKEN_FILE}"
  VERBATIM)
add_dependencies(deken vorlane_folder)

if(TARGET harness)
  add_test(NAME package_archive COMMAND ${VORLANE_DEKEN_COMMAND})
  set_tests_properties(package_archive PROPERTIES FIXTURES_SETUP vorlane_package)
  add_dependencies(harness vorlane_folder)
  target_compile_definitions(harness PUBLIC VLT_DEKEN_FILE="${VORLANE_DEKEN_FILE}"
                             VLT_EXTENSION="${VORLANE_EXTENSION}")
endif()
