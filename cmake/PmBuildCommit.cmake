# cmake -DSOURCE_DIR=... -DOUTPUT=... [-DGIT=...] -P PmBuildCommit.cmake
# Writes OUTPUT, which defines the commit of SOURCE_DIR's checkout (40 zeros
# outside one). The file is left untouched when it already holds that
# commit, so only a new commit rebuilds what depends on it.
set(commit "")
if(GIT)
  execute_process(COMMAND ${GIT} -c safe.directory=* -C ${SOURCE_DIR} rev-parse HEAD
    OUTPUT_VARIABLE commit RESULT_VARIABLE rc ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(LENGTH "${commit}" length)
  if(NOT rc EQUAL 0 OR NOT length EQUAL 40 OR NOT commit MATCHES "^[0-9a-f]+$")
    set(commit "")
  endif()
endif()
if(NOT commit)
  string(REPEAT "0" 40 commit)
endif()
set(content "#include \"build_values.h\"\n\nnamespace pm::cmd {\n\nconst char kBuildCommit[] = \"${commit}\";\n\n}  // namespace pm::cmd\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${content}")
