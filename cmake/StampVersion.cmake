# Run by "cmake --install": fills the build's version and commit into an installed tool, in
# place of the empty VERSION_TEXT of its source, so that "TOOL --version" names what
# "zelquin --version" names. TOOL is the installed file, VERSION_TEXT the text.
file(READ "${TOOL}" text)
string(REPLACE "VERSION_TEXT = \"\"" "VERSION_TEXT = \"${VERSION_TEXT}\"" stamped "${text}")
if(stamped STREQUAL text)
  message(FATAL_ERROR "${TOOL} holds no empty VERSION_TEXT to fill in")
endif()
file(WRITE "${TOOL}" "${stamped}")
