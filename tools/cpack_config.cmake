# Read by cpack when it makes the package. The program loads libcups, libpq, cairo and FreeType only
# when it first needs them, and cairo draws with the DejaVu Sans Mono faces, so dpkg-shlibdeps, which
# reads only what the program links, sees none of them: the packages that hold them here are named
# as Depends (libcups2 on Debian 12, libcups2t64 later, ...). dpkg-shlibdeps adds the linked ones.
set(kz7_needed
  "libcups.so.2=libcups2"
  "libpq.so.5=libpq5"
  "libcairo.so.2=libcairo2"
  "libfreetype.so.6=libfreetype6"
  "DejaVuSansMono.ttf=fonts-dejavu-core")
set(kz7_depends "")
foreach(entry IN LISTS kz7_needed)
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 file)
  list(GET pair 1 package)
  execute_process(COMMAND dpkg-query -S "*/${file}" OUTPUT_VARIABLE owners RESULT_VARIABLE failed
    ERROR_QUIET)
  # "libcups2:amd64: /usr/lib/x86_64-linux-gnu/libcups.so.2": the first owner, without its architecture.
  if(NOT failed AND owners MATCHES "^([a-z0-9][a-z0-9+.-]*)[:,]")
    set(package ${CMAKE_MATCH_1})
  endif()
  list(APPEND kz7_depends ${package})
endforeach()
list(JOIN kz7_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
