# Resource scripts: every *.rc of a deliverable's source folder is compiled
# with windres and its .res bytes are embedded in the deliverable, where the
# platform's FindResource/LoadString find them. Several scripts give the
# union of their resources.

find_program(CARD_WINDRES NAMES x86_64-w64-mingw32-windres windres REQUIRED)
set(CARD_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/CardEmbedRes.cmake)

# card_resources(<target> <dir>...)
function(card_resources target)
  set(rcs)
  set(includes)
  set(headers)
  foreach(dir IN LISTS ARGN)
    get_filename_component(dir ${dir} ABSOLUTE)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.rc)
    list(APPEND rcs ${found})
    list(APPEND includes -I ${dir})
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.h)
    list(APPEND headers ${found})
  endforeach()
  list(SORT rcs)
  set(outdir ${CMAKE_CURRENT_BINARY_DIR}/resources/${target})
  foreach(rc IN LISTS rcs)
    get_filename_component(rcdir ${rc} DIRECTORY)
    get_filename_component(rc_name ${rc} NAME)
    get_filename_component(stem ${rc} NAME_WE)
    # Scripts of the same name in two folders must not share an output.
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${rcdir})
    string(MAKE_C_IDENTIFIER "${rel}_${stem}" stem)
    # Scripts name their headers, bitmaps and icons relative to their folder.
    file(GLOB inputs CONFIGURE_DEPENDS ${rcdir}/*.h ${rcdir}/*.rc2 ${rcdir}/*.bmp ${rcdir}/*.ico
         ${rcdir}/*.cur ${rcdir}/*.bin ${rcdir}/*.dat ${rcdir}/res/*)
    set(res ${outdir}/${stem}.res)
    set(cpp ${outdir}/${stem}_res.cpp)
    add_custom_command(
      OUTPUT ${res}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
      COMMAND ${CARD_WINDRES} --preprocessor=cpp -O res -I ${rcdir} ${includes} -i ${rc} -o ${res}
      WORKING_DIRECTORY ${rcdir}
      DEPENDS ${rc} ${inputs} ${headers}
      COMMENT "Compiling resources ${rel}/${rc_name} for ${target}"
      VERBATIM)
    add_custom_command(
      OUTPUT ${cpp}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${res} -DOUTPUT=${cpp} -P ${CARD_EMBED_SCRIPT}
      DEPENDS ${res} ${CARD_EMBED_SCRIPT}
      VERBATIM)
    target_sources(${target} PRIVATE ${cpp})
  endforeach()
endfunction()
