# ZebSaveBmp.dll: no "lib" prefix, the resources compiled in by windres, and
# the export table fixed by ZebSaveBmp.def. The .def file alone decides what
# is exported: without it MinGW's linker would export every symbol.
target_sources(ZebSaveBmp PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/ZebSaveBmp.rc
  ${CMAKE_CURRENT_SOURCE_DIR}/ZebSaveBmp.def)
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/ZebSaveBmp.rc PROPERTIES
  OBJECT_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ZebSaveBmp.manifest)
target_include_directories(ZebSaveBmp PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
set_target_properties(ZebSaveBmp PROPERTIES
  PREFIX ""
  OUTPUT_NAME ZebSaveBmp
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_link_options(ZebSaveBmp PRIVATE "LINKER:--no-undefined" "LINKER:--exclude-all-symbols")
install(TARGETS ZebSaveBmp
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
