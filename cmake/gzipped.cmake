# orbilla_gzip(TARGET OUT_VAR file...): a gzip -9n copy of each file in the
# build folder, made by TARGET (part of ALL). Manual pages and the package's
# changelog are shipped compressed; -n keeps the copies byte-identical
# between builds.
function(orbilla_gzip target outvar)
  set(outputs)
  foreach(source ${ARGN})
    get_filename_component(name ${source} NAME)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
    add_custom_command(OUTPUT ${output}
                       COMMAND gzip -9n -c ${source} > ${output}
                       DEPENDS ${source} VERBATIM)
    list(APPEND outputs ${output})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
  set(${outvar} ${outputs} PARENT_SCOPE)
endfunction()
