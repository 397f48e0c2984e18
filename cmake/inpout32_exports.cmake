# How an inpout32.dll exports its two entry points under their plain names
# (both the USB port library and the port simulator are one): __stdcall names
# are decorated on 32-bit targets, so there the module definition file maps
# Inp32 and Out32 to Inp32@4 and Out32@8. Sets INP32_ALIAS and OUT32_ALIAS,
# the text after each name in the EXPORTS list.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(INP32_ALIAS " = Inp32@4")
  set(OUT32_ALIAS " = Out32@8")
else()
  set(INP32_ALIAS "")
  set(OUT32_ALIAS "")
endif()
