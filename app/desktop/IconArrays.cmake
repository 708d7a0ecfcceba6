# cmake -DOUT=header -DSIDES=48,64 -DFOLDER=icons -P IconArrays.cmake: writes, for each side,
# the bytes of FOLDER/<side>x<side>/tessolt.png as the array kIcon<side>Png.
set(text "#pragma once\n\n// Made at build time from the rendered icons (IconArrays.cmake).\n\n#include <SupportDefs.h>\n\n#include <array>\n")
string(REPLACE "," ";" SIDES "${SIDES}")
foreach(side ${SIDES})
	file(READ "${FOLDER}/${side}x${side}/tessolt.png" hex HEX)
	string(LENGTH "${hex}" length)
	math(EXPR bytes "${length} / 2")
	string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
	string(APPEND text "\nconstexpr std::array<uint8, ${bytes}> kIcon${side}Png = {${hex}};\n")
endforeach()
file(WRITE "${OUT}.tmp" "${text}")
file(RENAME "${OUT}.tmp" "${OUT}")
