# Script mode: a shader database's XML form from its template and HLSL
# sources, for zadatool xml2bin to pack.
#   cmake -DTEMPLATE=x.shader.xml.in -DSOURCES=folder -DOUTPUT=x.shader.xml -P TvShaderDatabase.cmake
# For every SOURCES/<name>.hlsl the template's @<name>_code@ becomes the
# program text as the file format's hex bytes (with its closing zero) and
# @<name>_size@ its size in bytes, the zero included.
file(GLOB shader_sources ${SOURCES}/*.hlsl)
foreach(source ${shader_sources})
  get_filename_component(name ${source} NAME_WE)
  file(READ ${source} hex HEX)
  string(APPEND hex "00")
  string(LENGTH ${hex} digits)
  math(EXPR bytes "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\1 " hex ${hex})
  set(${name}_code ${hex})
  set(${name}_size ${bytes})
endforeach()
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
