# The Estonian catalogue VALJA made of the template MALL, each text its own
# translation: Estonian is the language the messages are written in.
get_filename_component(kaust ${VALJA} DIRECTORY)
file(MAKE_DIRECTORY ${kaust})
execute_process(COMMAND ${MSGEN} --no-wrap ${MALL} OUTPUT_VARIABLE po COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\"Language: \\n\"" "\"Language: et\\n\"" po "${po}")
# Without the template's time, so that two builds give the same bytes.
string(REGEX REPLACE "\"POT-Creation-Date: [^\"]*\"\n" "" po "${po}")
string(REPLACE "nplurals=INTEGER; plural=EXPRESSION;" "nplurals=2; plural=(n != 1);" po "${po}")
file(WRITE ${VALJA}.po "${po}")
execute_process(COMMAND ${MSGFMT} --output-file=${VALJA} ${VALJA}.po COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${VALJA}.po)
