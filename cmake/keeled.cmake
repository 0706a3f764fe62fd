# The keeper's tools in other languages than Estonian, through GNU gettext:
# the helper library that the tools' messages go through (keel.h), and each
# tool's catalogues. The passenger program uses none of it.
#
# A tool's catalogues are its folder's po/LANG.po, whose keys are the
# Estonian texts of its messages. Each is compiled into the build tree's
# locale/LANG/LC_MESSAGES/DOMAIN.mo, where the tool finds it beside itself,
# and installed into share/locale/LANG/LC_MESSAGES, where the tool finds it
# from its bin folder, wherever the tree is installed or unpacked. The
# template of a tool's messages, po/DOMAIN.pot in the build tree, is made
# from its sources at every build; the test kataloogid.* holds each
# catalogue to it, and the target uuenda-kataloogid merges it into them.
#
# A build without gettext (mingw-w64, which Debian has no gettext for) has
# no catalogues, and its tools speak Estonian only.
include(GNUInstallDirs)
include(CheckCXXSymbolExists)
check_cxx_symbol_exists(ngettext libintl.h BUSSIAEG_GETTEXT)

add_library(bussiaeg_keel STATIC ${PROJECT_SOURCE_DIR}/keel.cpp ${PROJECT_SOURCE_DIR}/keel.h)
target_include_directories(bussiaeg_keel PUBLIC ${PROJECT_SOURCE_DIR})
if(BUSSIAEG_GETTEXT)
  find_program(XGETTEXT xgettext REQUIRED)
  find_program(MSGFMT msgfmt REQUIRED)
  find_program(MSGMERGE msgmerge REQUIRED)
  find_program(MSGATTRIB msgattrib REQUIRED)
  find_program(MSGEN msgen REQUIRED)
  # The installed catalogues as the programs find them from their own folder.
  file(RELATIVE_PATH kataloogid ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LOCALEDIR})
  target_compile_definitions(bussiaeg_keel PRIVATE BUSSIAEG_GETTEXT BUSSIAEG_KATALOOGID="${kataloogid}"
                                                   BUSSIAEG_KATALOOGID_PAIGAS="${CMAKE_INSTALL_FULL_LOCALEDIR}")
  add_custom_target(uuenda-kataloogid)
else()
  message(STATUS "No gettext: the keeper's tools speak Estonian only")
endif()

# Each message one line, so that a catalogue can be grepped for it, and its
# place by file alone, so that moving code does not change the catalogues.
set(BUSSIAEG_XGETTEXT_VOTMED
    --language=C++ --from-code=UTF-8 --keyword --keyword=tolgi:1 --keyword=tolgiN:1,2
    --keyword=tolgitud:1,1t --keyword=tolgitud:1,2,3t --keyword=tolgiHiljem --keyword=lause:1
    --add-comments=TRANSLATORS: --add-location=file --no-wrap
    --package-name=bussiaeg --package-version=${PROJECT_VERSION} --msgid-bugs-address=bussiaeg@example.org)

# The catalogues of the tool of domain DOMAIN (its program's name), of the
# languages KEELED, for the messages in the sources of the targets SIHID,
# which lie in the tool's folder.
function(bussiaeg_kataloogid domeen)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "KEELED;SIHID")
  if(NOT BUSSIAEG_GETTEXT)
    return()
  endif()
  set(allikad)
  foreach(siht ${arg_SIHID})
    get_target_property(a ${siht} SOURCES)
    list(APPEND allikad ${a})
  endforeach()
  set(mall ${CMAKE_BINARY_DIR}/po/${domeen}.pot)
  add_custom_command(OUTPUT ${mall}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/po
                     COMMAND ${XGETTEXT} ${BUSSIAEG_XGETTEXT_VOTMED} --output=${mall} ${allikad}
                     WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                     DEPENDS ${allikad} VERBATIM)
  set(mod)
  set(uuenda)
  # Estonian too, its texts as they are: with LANGUAGE=et:en gettext would
  # take the first language it has a catalogue of, and speak English.
  foreach(keel et ${arg_KEELED})
    set(kaust ${CMAKE_BINARY_DIR}/locale/${keel}/LC_MESSAGES)
    if(keel STREQUAL "et")
      add_custom_command(OUTPUT ${kaust}/${domeen}.mo
                         COMMAND ${CMAKE_COMMAND} -DMALL=${mall} -DMSGEN=${MSGEN} -DMSGFMT=${MSGFMT}
                                 -DVALJA=${kaust}/${domeen}.mo -P ${PROJECT_SOURCE_DIR}/cmake/eesti.cmake
                         DEPENDS ${mall} ${PROJECT_SOURCE_DIR}/cmake/eesti.cmake VERBATIM)
    else()
      set(po ${CMAKE_CURRENT_SOURCE_DIR}/po/${keel}.po)
      add_custom_command(OUTPUT ${kaust}/${domeen}.mo
                         COMMAND ${CMAKE_COMMAND} -E make_directory ${kaust}
                         COMMAND ${MSGFMT} --check --output-file=${kaust}/${domeen}.mo ${po}
                         DEPENDS ${po} VERBATIM)
      list(APPEND uuenda
           COMMAND ${MSGMERGE} --quiet --update --backup=none --no-wrap --add-location=file ${po} ${mall}
           COMMAND ${MSGATTRIB} --no-obsolete --no-wrap --output-file=${po} ${po})
    endif()
    list(APPEND mod ${kaust}/${domeen}.mo)
    install(FILES ${kaust}/${domeen}.mo DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${keel}/LC_MESSAGES)
  endforeach()
  add_custom_target(kataloogid-${domeen} ALL DEPENDS ${mall} ${mod})
  add_custom_target(uuenda-${domeen} ${uuenda} DEPENDS ${mall} VERBATIM)
  add_dependencies(uuenda-kataloogid uuenda-${domeen})
endfunction()
