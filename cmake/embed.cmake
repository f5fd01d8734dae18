# Turns a binary file into a C++ array: the compiled resources become part of
# the executable's image, where the resource loader finds them.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR bytes "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
file(WRITE ${OUTPUT} "// Generated from the compiled resource script.\n#include <cstddef>\nnamespace program_module {\nextern const unsigned char resources[] = {${body}};\nextern const std::size_t resources_size = ${bytes};\n}\n")
