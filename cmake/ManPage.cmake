# Makes the man page of a program from its --help, at build time:
#   cmake -DPROGRAM=path -DNAME=name -DDESCRIPTION=text -DVERSION=x.y -DOUTPUT=page.1 -P ManPage.cmake
# The page is the help text as it stands (no-fill), under NAME and DESCRIPTION headings, so that
# it never says other than --help does. roff's escapes are taken care of: backslashes, minus signs
# (so options render as the ASCII hyphen that the command line wants) and lines that would begin
# with a control character.
foreach(variable PROGRAM NAME DESCRIPTION VERSION OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "ManPage.cmake needs -D${variable}=...")
  endif()
endforeach()

# A sanitizer build of the program must not fail on a leak report at its exit, and a Qt program
# must not look for a display to print its help.
set(ENV{ASAN_OPTIONS} "detect_leaks=0")
set(ENV{QT_QPA_PLATFORM} "offscreen")
set(ENV{LC_ALL} "C")
execute_process(COMMAND "${PROGRAM}" --help
  OUTPUT_VARIABLE help
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR help STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --help failed (${result}): ${errors}")
endif()

function(roff_text input output)
  string(REPLACE "\\" "\\e" text "${input}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${output} "${text}" PARENT_SCOPE)
endfunction()

roff_text("${help}" body)
roff_text("${NAME}" name)
roff_text("${DESCRIPTION}" description)
string(TOUPPER "${NAME}" title)
if(NOT body MATCHES "\n$")
  string(APPEND body "\n")
endif()
file(WRITE "${OUTPUT}"
  ".TH ${title} 1 \"\" \"Corvina Player ${VERSION}\" \"User Commands\"\n"
  ".SH NAME\n"
  "${name} \\- ${description}\n"
  ".SH DESCRIPTION\n"
  ".nf\n"
  "${body}"
  ".fi\n")
