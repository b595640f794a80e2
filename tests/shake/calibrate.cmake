# Footage tools: eis-stabilise and eis-calibrate, run as a user runs them on
# small clips eis-render makes.
add_executable(stabilise_cli_test shake/stabilise_cli_test.cpp)
target_compile_options(stabilise_cli_test PRIVATE ${EIS_WARNING_FLAGS})
target_link_libraries(stabilise_cli_test PRIVATE test_program_run GTest::gtest eis_shake_footage)
add_dependencies(stabilise_cli_test eis-render eis-stabilise)
add_test(NAME stabilise_cli
         COMMAND stabilise_cli_test ${PROJECT_SOURCE_DIR}/../shared/data/gyro $<TARGET_FILE:eis-render>
                 $<TARGET_FILE:eis-stabilise>)
set_tests_properties(stabilise_cli PROPERTIES LABELS shake)

add_executable(calibrate_cli_test shake/calibrate_cli_test.cpp)
target_compile_options(calibrate_cli_test PRIVATE ${EIS_WARNING_FLAGS})
target_link_libraries(calibrate_cli_test PRIVATE test_program_run GTest::gtest nlohmann_json::nlohmann_json)
add_dependencies(calibrate_cli_test eis-render eis-calibrate)
add_test(NAME calibrate_cli
         COMMAND calibrate_cli_test ${PROJECT_SOURCE_DIR}/../shared/data/gyro $<TARGET_FILE:eis-render>
                 $<TARGET_FILE:eis-calibrate>)
set_tests_properties(calibrate_cli PROPERTIES LABELS shake)

# The lens fit on synthetic features of known lenses.
eis_add_test(lens_fit_test PUBLIC LABELS shake SOURCES shake/lens_fit_test.cpp)
target_link_libraries(lens_fit_test PRIVATE eis_shake_calibrate)
target_compile_options(lens_fit_test PRIVATE $<$<CONFIG:Debug>:-O1>)
# The one fit of lens, centre, timing and the gyro's errors on synthetic tracks.
eis_add_test(lens_calibration_test PUBLIC LABELS shake SOURCES shake/lens_calibration_test.cpp)
target_link_libraries(lens_calibration_test PRIVATE eis_shake_calibrate)
target_compile_options(lens_calibration_test PRIVATE $<$<CONFIG:Debug>:-O1>)

# eis-calibrate --board on a small rendered board clip, and the board's
# corners where the renderer's geometry puts them.
add_executable(board_cli_test shake/board_cli_test.cpp)
target_compile_options(board_cli_test PRIVATE ${EIS_WARNING_FLAGS})
target_link_libraries(board_cli_test PRIVATE test_program_run GTest::gtest nlohmann_json::nlohmann_json)
add_dependencies(board_cli_test eis-render eis-calibrate)
add_test(NAME board_cli
         COMMAND board_cli_test ${PROJECT_SOURCE_DIR}/../shared/data/gyro $<TARGET_FILE:eis-render>
                 $<TARGET_FILE:eis-calibrate>)
set_tests_properties(board_cli PROPERTIES LABELS shake)
eis_add_test(board_test PUBLIC LABELS shake SOURCES shake/board_test.cpp)
target_link_libraries(board_test PRIVATE eis_shake_calibrate shake_test_support)
target_compile_options(board_test PRIVATE $<$<CONFIG:Debug>:-O1>)
