# Everything that differs between the deliverables lives here.
# Linux: a shared object with the host's preferred suffix; host symbols resolve at load.
# macOS: a loadable bundle; the host resolves its own symbols, so they stay undefined.
# Windows (cross-built with MinGW-w64, cmake/mingw-w64-x86_64.cmake): a DLL that imports the
#   host's symbols from pd.dll through an import library made from the image's own undefined
#   host symbols (cmake/windows-imports.cmake), since the host's packages ship none. A PE image
#   always calls its own functions and exports only what is marked, so it needs neither
#   -Bsymbolic nor a version script.
if(APPLE)
  set(VORLANE_EXTENSION ".pd_darwin")
  set(VORLANE_LINK_OPTIONS "-undefined" "dynamic_lookup")
elseif(WIN32)
  set(VORLANE_EXTENSION ".dll")
  # The host's own externals are built with it: structures with bit fields laid out as the
  # host's compiler lays them out.
  add_compile_options(-mms-bitfields)
  # The C++ runtime is linked in, so the DLL needs nothing beside it but the host.
  set(VORLANE_LINK_OPTIONS "-static-libgcc" "-static-libstdc++" "-static")
else()
  set(VORLANE_EXTENSION ".pd_linux")
  # -Bsymbolic keeps every loaded image calling its own class setups. The version script keeps
  # standard-library template instances local (clang emits some with default visibility).
  set(VORLANE_EXPORT_MAP "${CMAKE_CURRENT_LIST_DIR}/linux-exports.map")
  set(VORLANE_LINK_OPTIONS "-Wl,-Bsymbolic" "-Wl,--version-script=${VORLANE_EXPORT_MAP}")
endif()

function(vorlane_external target)
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX "${VORLANE_EXTENSION}"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN OFF)
  target_link_options(${target} PRIVATE ${VORLANE_LINK_OPTIONS})
  if(VORLANE_EXPORT_MAP)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${VORLANE_EXPORT_MAP})
  endif()
  if(WIN32)
    # Made after the image's objects are compiled and before it is linked, from those objects.
    set(imports ${CMAKE_CURRENT_BINARY_DIR}/${target}-pd-imports)
    add_custom_command(TARGET ${target} PRE_LINK
      COMMAND ${CMAKE_COMMAND} "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:${target}>,|>"
              -DNM=${CMAKE_NM} -DDLLTOOL=${CMAKE_DLLTOOL} -DHEADER=${PD_INCLUDE_DIR}/m_pd.h
              -DOUTPUT=${imports} -P ${VORLANE_PLATFORM_DIR}/windows-imports.cmake
      VERBATIM)
    # As a flag, since the file does not exist before the link step that makes it.
    target_link_libraries(${target} PRIVATE -L${CMAKE_CURRENT_BINARY_DIR} -l:${target}-pd-imports.a)
  endif()
endfunction()
set(VORLANE_PLATFORM_DIR ${CMAKE_CURRENT_LIST_DIR})
