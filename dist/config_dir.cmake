# Where the door reads VELDRO.CFG (door/startup.h): beside itself, except for
# a door directory ROOT/opt/NAME, an add-on package's, whose configuration
# is kept in ROOT/etc/opt/NAME. Included when configuring and installing.
function(veldro_config_dir door_dir result)
  if(door_dir MATCHES "^(.*)/opt/([^/]+)/?$")
    set(${result} "${CMAKE_MATCH_1}/etc/opt/${CMAKE_MATCH_2}" PARENT_SCOPE)
  else()
    set(${result} "${door_dir}" PARENT_SCOPE)
  endif()
endfunction()
