# What `cmake --install` puts where, and the packages CPack makes of it: a
# .deb and a .tar.gz from the Linux build, a .zip from the Windows one.
#
# On Windows the sample timetable lies at the top of the folder that the zip
# unpacks to, and the programs two levels below it in bin\x64, so that they
# find it when started there (as Explorer starts them) or through the
# launchers beside the timetable, which wait for a key when a program fails.
if(WIN32)
  set(programmid bin/x64)
  set(dokumendid .)
  set(naidis .)
else()
  include(GNUInstallDirs)
  set(programmid ${CMAKE_INSTALL_BINDIR})
  set(dokumendid ${CMAKE_INSTALL_DOCDIR})
  set(naidis ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

install(TARGETS bussiaeg bussiaeg-kontroll RUNTIME DESTINATION ${programmid})
if(TARGET bussiaeg-gtfs)
  install(TARGETS bussiaeg-gtfs RUNTIME DESTINATION ${programmid})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/Sulvak11.txt DESTINATION ${naidis})

set(pakett ${CMAKE_CURRENT_LIST_DIR})
if(WIN32)
  # The README and the licence as text files Notepad reads, and the launcher,
  # all CR LF.
  function(crlf allikas valja)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${valja}
                       COMMAND ${CMAKE_COMMAND} -DIN=${allikas} -DOUT=${CMAKE_BINARY_DIR}/${valja} -P ${pakett}/crlf.cmake
                       DEPENDS ${allikas} ${pakett}/crlf.cmake)
    install(FILES ${CMAKE_BINARY_DIR}/${valja} DESTINATION .)
  endfunction()
  # The README of its own, for someone who double-clicks: UTF-8 with a
  # byte-order mark, which Notepad reads right.
  crlf(${pakett}/README-windows.txt README.txt)
  crlf(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt)
  crlf(${pakett}/bussiaeg.cmd bussiaeg.cmd)
  crlf(${pakett}/bussiaeg-kontroll.cmd bussiaeg-kontroll.cmd)
  add_custom_target(crlf ALL DEPENDS ${CMAKE_BINARY_DIR}/README.txt ${CMAKE_BINARY_DIR}/LICENSE.txt
                                     ${CMAKE_BINARY_DIR}/bussiaeg.cmd ${CMAKE_BINARY_DIR}/bussiaeg-kontroll.cmd)
else()
  # Debian's way: man pages and the changelog compressed, without a time
  # stamp in them, so that two builds give the same bytes.
  find_program(GZIP gzip REQUIRED)
  set(pakitud)
  function(paki allikas kuhu)
    get_filename_component(nimi ${allikas} NAME)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${nimi}.gz
                       COMMAND ${GZIP} -9n -c ${allikas} > ${CMAKE_BINARY_DIR}/${nimi}.gz
                       DEPENDS ${allikas})
    install(FILES ${CMAKE_BINARY_DIR}/${nimi}.gz DESTINATION ${kuhu})
    set(pakitud ${pakitud} ${CMAKE_BINARY_DIR}/${nimi}.gz PARENT_SCOPE)
  endfunction()
  foreach(programm bussiaeg bussiaeg-kontroll bussiaeg-gtfs)
    if(TARGET ${programm})
      paki(${PROJECT_SOURCE_DIR}/man/${programm}.1 ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
  endforeach()
  paki(${pakett}/changelog ${dokumendid})
  add_custom_target(pakitud ALL DEPENDS ${pakitud})
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${pakett}/copyright DESTINATION ${dokumendid})
  # Only the .deb needs lintian's overrides: they are no part of an install
  # by cmake --install or of the .tar.gz (see paketid-cpack.cmake).
  install(FILES ${pakett}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME bussiaeg COMPONENT deb EXCLUDE_FROM_ALL)
  set(CPACK_PROJECT_CONFIG_FILE ${pakett}/paketid-cpack.cmake)
endif()

set(CPACK_PACKAGE_NAME bussiaeg)
set(CPACK_PACKAGE_VENDOR "bussiaeg developers")
set(CPACK_PACKAGE_CONTACT "bussiaeg developers <bussiaeg@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "minutes until the next bus leaves a stop")
# The extended description as Debian wants it: lines shorter than 80.
set(CPACK_PACKAGE_DESCRIPTION
    "bussiaeg reads one bus stop's timetable for the day, lists every\n"
    "departure and answers each clock time typed at its prompt with the\n"
    "minutes until the next bus. Its texts are Estonian.\n"
    "bussiaeg-kontroll reports what the program would misread in a\n"
    "timetable, and bussiaeg-gtfs writes the timetable from an operator's\n"
    "GTFS feed.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME bussiaeg-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_PACKAGE_FILE_NAME bussiaeg-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The importer reads the system's zone database; no library names it.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS tzdata)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
endif()
include(CPack)
