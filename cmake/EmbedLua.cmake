# cmake -DOUT=file.cpp -DDIR=dir -DMODULES="a;b.c" -DSYMBOL=name -P EmbedLua.cmake
# Writes a C++ source holding the Lua files DIR/a.lua, DIR/b/c.lua, ... as
# byte arrays: the table SYMBOL of {module name, chunk name, bytes, size}.
set(body "")
set(table "")
set(i 0)
foreach(module IN LISTS MODULES)
  string(REPLACE "." "/" file "${module}")
  file(READ "${DIR}/${file}.lua" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" hex "${hex}")
  string(APPEND body "const unsigned char file${i}[] = {\n${hex}};\n")
  string(APPEND table "    {\"${module}\", \"@${file}.lua\", file${i}, sizeof(file${i})},\n")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE "${OUT}.tmp" "// Generated at build time from ${DIR}; do not edit.
#include \"embeddedlua.h\"

namespace {
${body}}

extern const EmbeddedLua ${SYMBOL}[] = {
${table}    {nullptr, nullptr, nullptr, 0},
};
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
