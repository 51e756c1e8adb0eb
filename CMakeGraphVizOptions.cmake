# What `cmake --graphviz` writes (scripts/check-layers reads it): one graph
# of the project's own targets and their links.
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
