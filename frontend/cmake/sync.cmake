# cmake -DSOURCE=<frontend> -DCLIENT=<build dir> -DTOP_FILES=<list> -P sync.cmake
# Makes CLIENT's copy of the client sources equal to SOURCE's: the source
# folders are copied anew (a removed source file must not stay in the build),
# the top-level files only when they differ.
foreach(dir app config lib public tests)
  file(REMOVE_RECURSE ${CLIENT}/${dir})
  if(EXISTS ${SOURCE}/${dir})
    file(COPY ${SOURCE}/${dir} DESTINATION ${CLIENT})
  endif()
endforeach()
foreach(f ${TOP_FILES})
  file(COPY_FILE ${SOURCE}/${f} ${CLIENT}/${f} ONLY_IF_DIFFERENT)
endforeach()
