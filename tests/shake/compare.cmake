# eis-compare: the peers' command lines, the comparison's reasons, and the
# tool itself on small synthetic clips (its error lines; without peers, so
# that no ffmpeg run is needed).
eis_add_test(shake_compare_test PUBLIC LABELS shake SOURCES shake/compare_test.cpp)
target_link_libraries(shake_compare_test PRIVATE eis_shake_compare)

eis_add_test(shake_compare_cli_test PUBLIC LABELS shake SOURCES shake/compare_cli_test.cpp)
target_link_libraries(shake_compare_cli_test PRIVATE shake_fixture test_program_run)
target_compile_definitions(shake_compare_cli_test PRIVATE EIS_COMPARE_PATH="$<TARGET_FILE:eis-compare>")
add_dependencies(shake_compare_cli_test eis-compare)

# The plot scripts (tools/shake/plots/, matplotlib from Debian) read the warp
# dump that eis-replay writes; where matplotlib is missing they are not tested.
execute_process(COMMAND /usr/bin/python3 -c "import matplotlib, numpy" RESULT_VARIABLE EIS_SHAKE_NO_MATPLOTLIB
                OUTPUT_QUIET ERROR_QUIET)
if(EIS_SHAKE_NO_MATPLOTLIB EQUAL 0)
  add_test(NAME shake_plots
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/shake/plots_test.py
                   ${PROJECT_SOURCE_DIR}/tools/shake/plots $<TARGET_FILE:eis-replay>
                   ${CMAKE_CURRENT_SOURCE_DIR}/tools/data/short_trace.csv)
  set_tests_properties(shake_plots PROPERTIES LABELS shake)
  # The side-by-side video, frame by frame (needs ffmpeg).
  add_test(NAME shake_side_by_side
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/shake/side_by_side_test.py
                   ${PROJECT_SOURCE_DIR}/tools/shake/plots)
  set_tests_properties(shake_side_by_side PROPERTIES LABELS shake)
endif()
