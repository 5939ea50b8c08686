# The kit is the only floor that calls the operating system: no source of
# the other floors (their tests aside) includes a POSIX system header.
#
# cmake -DSOURCE_DIR=repo "-DFLOORS=gamedata;output;reports;door" -P system_headers_check.cmake
set(system_header "(sys|arpa|netinet|net)/[a-z_]+|unistd|fcntl|strings|dirent|termios|poll|pthread|spawn|pwd|grp|dlfcn|netdb|libgen|glob|fnmatch|sched|semaphore|syslog|utime|utmp|wait|aio|mqueue|regex|wordexp|iconv|langinfo|ftw|pty")
set(found "")
foreach(floor ${FLOORS})
  file(GLOB sources ${SOURCE_DIR}/${floor}/*.cpp ${SOURCE_DIR}/${floor}/*.h)
  foreach(source ${sources})
    if(source MATCHES "_test\\.cpp$")
      continue()
    endif()
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*<(${system_header})\\.h>")
    foreach(line ${includes})
      string(APPEND found "\n  ${source}: ${line}")
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "system headers outside the kit:${found}")
endif()
message(STATUS "no system header outside the kit")
