# The window's caption and the application's title: the name, "V", the major
# number, then the minor and patch numbers with two digits each
# (2.10.3 gives "MorvaneV2.10.03").
function(morvane_title out name major minor patch)
  foreach(part minor patch)
    string(LENGTH "${${part}}" length)
    if(length LESS 2)
      set(${part} "0${${part}}")
    endif()
  endforeach()
  set(${out} "${name}V${major}.${minor}.${patch}" PARENT_SCOPE)
endfunction()
