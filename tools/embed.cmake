# Turns a text file into a C++ source that defines kz7::<NAME> (default embedded_help) as its bytes,
# and kz7::<NAME>_size as their count.
if(NOT DEFINED NAME)
  set(NAME embedded_help)
endif()
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
file(WRITE ${OUT} "#include <cstddef>\nnamespace kz7 {\nextern const unsigned char ${NAME}[] = {${hex} 0};\nextern const std::size_t ${NAME}_size = sizeof(${NAME}) - 1;\n}\n")
