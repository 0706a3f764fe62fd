# CPack reads this for each package it makes: the .deb installs the project
# once more with its own component, the overrides for lintian.
if(CPACK_GENERATOR STREQUAL "DEB")
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 koht)
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 1 nimi)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${koht}" "${nimi}" deb /)
endif()
