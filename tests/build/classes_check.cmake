# The class list check on small source trees: each case writes a classes.txt and some units,
# runs the check as the build does and compares its outcome.
# cmake -DSOURCE_DIR=... -DWORK_DIR=... -P classes_check.cmake
set(failures "")

function(check_case label lines units expect_ok expect_text)
  set(root ${WORK_DIR}/${label})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/src/core)
  string(REPLACE ";" "\n" text "${lines}")
  file(WRITE ${root}/src/core/classes.txt "# name entry unit\n${text}\n")
  foreach(unit IN LISTS units)
    file(WRITE ${root}/src/${unit}.cpp "")
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -DCLASSES=${root}/src/core/classes.txt -DSOURCE_DIR=${root}
                  -P ${SOURCE_DIR}/cmake/classes.cmake
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(all "${out}${err}")
  if(expect_ok AND NOT result EQUAL 0)
    string(APPEND failures "\n${label}: expected to pass, failed:\n${all}")
  elseif(NOT expect_ok AND result EQUAL 0)
    string(APPEND failures "\n${label}: expected to fail, passed:\n${all}")
  elseif(NOT all MATCHES "${expect_text}")
    string(APPEND failures "\n${label}: expected \"${expect_text}\" in:\n${all}")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

check_case(all_written "a~ a_tilde_setup signal/a;b control/b_setup control/b" "signal/a;control/b" TRUE
           "2 classes built in")
check_case(planned_missing "a~ a_tilde_setup signal/a;c~ c_tilde_setup bins/c planned" "signal/a" TRUE
           "1 classes built in")
# Another branch adds the unit of a planned line: it is built in.
check_case(planned_written "a~ a_tilde_setup signal/a;c~ c_tilde_setup bins/c planned" "signal/a;bins/c" TRUE
           "2 classes built in")
# A help name of its own, also on a planned line; a fifth word is not "planned".
check_case(help_name "a~ a_tilde_setup signal/a a-help~;c~ c_tilde_setup bins/c c-help~ planned" "signal/a" TRUE
           "1 classes built in")
check_case(help_then_junk "a~ a_tilde_setup signal/a a-help~ later" "signal/a" FALSE "malformed line")
check_case(misspelt_unit "a~ a_tilde_setup signal/aa" "signal/a" FALSE
           "a~: no unit src/signal/aa.cpp.*src/signal/a.cpp: no line")
check_case(unlisted_unit "a~ a_tilde_setup signal/a" "signal/a;conversions/extra" FALSE
           "src/conversions/extra.cpp: no line")
check_case(unknown_folder "a~ a_tilde_setup sigs/a" "" FALSE "not a unit path")
check_case(malformed "a~ a_tilde_setup" "" FALSE "malformed line")

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
