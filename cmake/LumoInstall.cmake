# Install helpers shared by the library modules.

# lumo_install_pkgconfig(TEMPLATE COMPONENT)
# Configures TEMPLATE (a .pc.in file of the calling folder; @pc_to_prefix@ is the way from the
# installed .pc file to the prefix) and installs it into the pkg-config folder. The prefix is found
# from the .pc file's own place, so that an install under any prefix, or a package unpacked
# anywhere, works.
function(lumo_install_pkgconfig template component)
  file(RELATIVE_PATH pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  string(REGEX REPLACE "\\.in$" "" pc_name ${template})
  configure_file(${template} ${CMAKE_CURRENT_BINARY_DIR}/${pc_name} @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${pc_name} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT ${component})
endfunction()
