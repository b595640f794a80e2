# eis-tune: the search and the margin policy through the real library, and
# the tool as a user runs it.
eis_add_test(tune_search_test PUBLIC LABELS shake SOURCES shake/tune_search_test.cpp)
target_link_libraries(tune_search_test PRIVATE eis_tune_core)
