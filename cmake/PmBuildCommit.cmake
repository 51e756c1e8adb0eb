# cmake -DSOURCE_DIR=... -DOUTPUT=... [-DGIT=...] [-DDATE=...] -P PmBuildCommit.cmake
# Writes OUTPUT, which defines the commit of SOURCE_DIR's checkout (40 zeros
# outside one) and the build date in RFC 3339: DATE when given, else the
# time of SOURCE_DATE_EPOCH when the environment sets it, else the time of
# the first build of this commit. The file is left untouched when it already
# holds that commit (and no fixed date changed), so only a new commit
# rebuilds what depends on it.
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
set(fixed_date FALSE)
if(DATE)
  set(date "${DATE}")
  set(fixed_date TRUE)
elseif(DEFINED ENV{SOURCE_DATE_EPOCH})
  # string(TIMESTAMP) reads SOURCE_DATE_EPOCH itself.
  string(TIMESTAMP date "%Y-%m-%dT%H:%M:%SZ" UTC)
  set(fixed_date TRUE)
endif()
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT fixed_date)
  if(old MATCHES "kBuildCommit\\[\\] = \"${commit}\";" AND old MATCHES "kBuildDate\\[\\] = \"([^\"]+)\";")
    return()
  endif()
  string(TIMESTAMP date "%Y-%m-%dT%H:%M:%SZ" UTC)
endif()
set(content "#include \"build_values.h\"\n\nnamespace pm::cmd {\n\nconst char kBuildCommit[] = \"${commit}\";\nconst char kBuildDate[] = \"${date}\";\n\n}  // namespace pm::cmd\n")
if(old STREQUAL content)
  return()
endif()
file(WRITE ${OUTPUT} "${content}")
