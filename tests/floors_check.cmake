# Compiles a one-line source that includes a header of each floor against the
# staged include directory of every floor (FLOORS, ground floor first, staged
# under FLOORS_DIR): a floor's own header and those below must compile, and
# a header above must fail for want of the file, not for any other reason.
#
# cmake -DCOMPILER=c++ -DFLOORS_DIR=build/floors "-DFLOORS=kit;gamedata;..."
#       "-DPROBES=kit/kit.h;gamedata/load.h;..." -DWORK_DIR=dir -P floors_check.cmake
file(MAKE_DIRECTORY ${WORK_DIR})
list(LENGTH FLOORS floor_count)
math(EXPR last "${floor_count} - 1")
set(faults 0)
foreach(compiling RANGE ${last})
  list(GET FLOORS ${compiling} floor)
  foreach(included RANGE ${last})
    list(GET PROBES ${included} header)
    set(source ${WORK_DIR}/${floor}_includes_${included}.cpp)
    file(WRITE ${source} "#include \"${header}\"\n")
    execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only -I ${FLOORS_DIR}/${floor} ${source}
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(included LESS_EQUAL compiling)
      if(NOT status EQUAL 0)
        message(SEVERE_WARNING "${floor} cannot include its own or a lower floor's ${header}:\n${output}")
        math(EXPR faults "${faults} + 1")
      endif()
    elseif(status EQUAL 0)
      message(SEVERE_WARNING "${floor} includes ${header} of a higher floor, and it builds")
      math(EXPR faults "${faults} + 1")
    elseif(NOT output MATCHES "${header}: No such file or directory|'${header}' file not found")
      message(SEVERE_WARNING "${floor} including ${header} fails, but not for want of the file:\n${output}")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()
if(faults GREATER 0)
  message(FATAL_ERROR "${faults} include checks failed")
endif()
message(STATUS "${floor_count} floors: each builds on its own and lower headers only")
