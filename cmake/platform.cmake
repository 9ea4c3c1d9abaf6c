# Everything that differs between the two deliverables lives here.
# Linux: a shared object with the host's preferred suffix; host symbols resolve at load.
# macOS: a loadable bundle; the host resolves its own symbols, so they stay undefined.
if(APPLE)
  set(VORLANE_EXTENSION ".pd_darwin")
  set(VORLANE_LINK_OPTIONS "-undefined" "dynamic_lookup")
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
endfunction()
