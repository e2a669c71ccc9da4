# Turns a file into a C++ byte array: cmake -DENTRADA=… -DSALIDA=… -DSIMBOLO=… -P embed.cmake
file(READ "${ENTRADA}" contenido HEX)
string(LENGTH "${contenido}" largo_hex)
math(EXPR largo "${largo_hex} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${contenido}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${SALIDA}" "#include <cstddef>\nnamespace vantorel::embebidos {\nextern const unsigned char ${SIMBOLO}[] = {\n${bytes}\n};\nextern const std::size_t ${SIMBOLO}_TAMANO = ${largo};\n}\n")
