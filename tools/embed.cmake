# Turns a text file into a C++ source that defines kz7::embedded_help as its bytes.
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
file(WRITE ${OUT} "#include <cstddef>\nnamespace kz7 {\nextern const unsigned char embedded_help[] = {${hex} 0};\nextern const std::size_t embedded_help_size = sizeof(embedded_help) - 1;\n}\n")
