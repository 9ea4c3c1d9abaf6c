# The import library of the host's symbols that one Windows image uses:
#   cmake -DOBJECTS=a.obj|b.obj -DNM=nm -DDLLTOOL=dlltool -DHEADER=m_pd.h -DOUTPUT=BASE
#         -P cmake/windows-imports.cmake
# writes BASE.def and BASE.a. The objects refer to each host name X as __imp_X (the header
# declares them dllimport); the names the header declares are the host's, the others belong to
# the C runtime's own import libraries. A variable (garray_class, s_float) must be marked DATA,
# or the import library would give it a code stub in place of the host's address.
cmake_minimum_required(VERSION 3.18)  # run as a script: the policies of IN_LIST
string(REPLACE "|" ";" objects "${OBJECTS}")
set(undefined "")
foreach(object IN LISTS objects)
  execute_process(COMMAND ${NM} -u ${object} OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NM} -u ${object}: ${failed}")
  endif()
  string(REGEX MATCHALL "__imp_[A-Za-z_][A-Za-z0-9_]*" names "${listing}")
  list(APPEND undefined ${names})
endforeach()
list(REMOVE_DUPLICATES undefined)
list(SORT undefined)

file(READ ${HEADER} header)
# One declaration per entry: the text from EXTERN to its semicolon.
string(REGEX MATCHALL "EXTERN[^;]*;" declarations "${header}")
set(functions "")
set(variables "")
foreach(declaration IN LISTS declarations)
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*[ \t\n]*\\(" called "${declaration}")
  if(called)
    # The declared name is the first word followed by a parenthesis (after the return type).
    list(GET called 0 first)
    string(REGEX REPLACE "[ \t\n]*\\($" "" first "${first}")
    list(APPEND functions ${first})
  else()
    string(REGEX REPLACE "^EXTERN[ \t\n]+[A-Za-z_][A-Za-z0-9_]*" "" names "${declaration}")
    string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" names "${names}")
    list(APPEND variables ${names})
  endif()
endforeach()

set(def "LIBRARY pd.dll\nEXPORTS\n")
foreach(imported IN LISTS undefined)
  string(REGEX REPLACE "^__imp_" "" name "${imported}")
  if(name IN_LIST variables)
    string(APPEND def "  ${name} DATA\n")
  elseif(name IN_LIST functions)
    string(APPEND def "  ${name}\n")
  endif()
endforeach()
file(WRITE ${OUTPUT}.def "${def}")
execute_process(COMMAND ${DLLTOOL} -d ${OUTPUT}.def -l ${OUTPUT}.a RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${DLLTOOL} -d ${OUTPUT}.def: ${failed}")
endif()
