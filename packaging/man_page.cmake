# Writes a manual page from a program's --help text, so that the page and the program's own usage
# never disagree.
#   cmake -DPROGRAM=exe -DNAME=name -DSUMMARY=text -DVERSION=x.y -DOUTPUT=file.1 -P man_page.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${PROGRAM} --help
  OUTPUT_VARIABLE help RESULT_VARIABLE status TIMEOUT 30)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help ended with status ${status}")
endif()
# roff: a backslash is written \e; a line beginning with . or ' would be a request.
string(REPLACE "\\" "\\e" help "${help}")
# Options are typed with a minus sign, which roff writes \-.
string(REPLACE "-" "\\-" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
string(TOUPPER "${NAME}" title)
file(WRITE ${OUTPUT}
".TH ${title} 1 \"\" \"dualtask ${VERSION}\" \"User Commands\"
.SH NAME
${NAME} \\- ${SUMMARY}
.SH DESCRIPTION
.nf
${help}.fi
.SH FILES
The parameter store is \\fI$DUALTASK_REGISTRY\\fR, else
\\fI\${XDG_CONFIG_HOME:-~/.config}/dualtask/registry.sqlite\\fR.
Results and logs go below the program folder: \\fI$DUALTASK_HOME\\fR, else
\\fI\${XDG_DATA_HOME:-~/.local/share}/dualtask\\fR for an installed program. The instruction
pictures and the error sound are read from the program folder when they are there, else from
\\fI/usr/share/dualtask\\fR (the installation's share folder), where the documentation is too.
.SH SEE ALSO
\\fBdualtask\\fR(1), \\fBdualtask-store\\fR(1), \\fBdualtask-recover\\fR(1),
\\fBdualtask-report\\fR(1), \\fBdualtask-sim\\fR(1), \\fBdualtask-timing-check\\fR(1),
\\fBdualtask-devices\\fR(1)
")
