# eis-tune: the search and the margin policy through the real library, and
# the tool as a user runs it.
eis_add_test(tune_search_test PUBLIC LABELS shake SOURCES shake/tune_search_test.cpp)
target_link_libraries(tune_search_test PRIVATE eis_tune_core)

add_executable(tune_cli_test shake/tune_cli_test.cpp)
target_compile_options(tune_cli_test PRIVATE ${EIS_WARNING_FLAGS})
target_link_libraries(tune_cli_test PRIVATE test_program_run GTest::gtest)
target_compile_definitions(tune_cli_test PRIVATE SHAKE_GYRO_DATA_DIR="${PROJECT_SOURCE_DIR}/../shared/data/gyro")
add_dependencies(tune_cli_test eis-tune eis-replay)
add_test(NAME tune_cli COMMAND tune_cli_test $<TARGET_FILE:eis-tune> $<TARGET_FILE:eis-replay>)
set_tests_properties(tune_cli PROPERTIES LABELS shake)
