# Writes a C++ source that holds the bytes of INPUT (a .res file) and hands
# them to the platform when the module is loaded.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" len)
if(len EQUAL 0)
  message(FATAL_ERROR "empty resource file ${INPUT}")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from ${INPUT}.\n#include \"platform/resource_blob.h\"\n\nnamespace {\n\n"
     "alignas(16) const unsigned char kResources[] = {\n${bytes}\n};\n\n"
     "struct CResourceRegistration {\n"
     "  CResourceRegistration() { PlatformRegisterResources(kResources, kResources, sizeof(kResources)); }\n"
     "  ~CResourceRegistration() { PlatformUnregisterResources(kResources, kResources); }\n"
     "} g_resourceRegistration;\n\n}  // namespace\n")
