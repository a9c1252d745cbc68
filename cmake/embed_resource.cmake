# Writes one built-in resource as C++ data: cmake -DNAME=name -DINPUT=file -DOUTPUT=file.cpp
# -P embed_resource.cmake. Plain data that every compiler and platform reads (no assembler
# nor object format of its own); a NUL follows the bytes, so text resources are C strings.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Lines of 32 bytes (32 x "0xNN," = 160 characters).
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)"
       "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.part"
"// Generated from ${INPUT} by cmake/embed_resource.cmake: do not edit.
#include \"resources/resources.h\"

alignas(16) static const unsigned char kBytes[${size} + 1] = {
${bytes}0};
const ResourceBlock ${NAME}{kBytes, kBytes + ${size}};
")
# Replaced only when it changed, so that an unchanged resource compiles nothing again.
file(COPY_FILE "${OUTPUT}.part" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.part")
