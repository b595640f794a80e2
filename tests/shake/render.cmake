# Shake lab: the renderer and eis-render. Public header only, plus the lab's
# own libraries.
add_library(shake_test_support STATIC shake/render_support.cpp)
target_compile_options(shake_test_support PRIVATE ${EIS_WARNING_FLAGS})
target_compile_definitions(shake_test_support PRIVATE SHAKE_GYRO_DATA_DIR="${PROJECT_SOURCE_DIR}/../shared/data/gyro")
target_include_directories(shake_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/shake)
target_link_libraries(shake_test_support PUBLIC eis_shake_warper eis_tools_common GTest::gtest)

eis_add_test(render_stabilise_test PUBLIC LABELS shake SOURCES shake/render_stabilise_test.cpp)
target_link_libraries(render_stabilise_test PRIVATE eis_shake_render shake_test_support)

# eis-render itself: a clip of a still camera end to end, a scene picture,
# and every kind of bad input. It drives the library's threads.
add_executable(render_cli_test shake/render_cli_test.cpp)
target_compile_options(render_cli_test PRIVATE ${EIS_WARNING_FLAGS})
target_link_libraries(render_cli_test PRIVATE eis_shake_render test_program_run GTest::gtest)
add_dependencies(render_cli_test eis-render)
add_test(NAME render_cli
         COMMAND render_cli_test ${PROJECT_SOURCE_DIR}/../shared/data/gyro ${CMAKE_CROSSCOMPILING_EMULATOR}
                 $<TARGET_FILE:eis-render>)
set_tests_properties(render_cli PROPERTIES LABELS shake)

eis_add_test(render_geometry_test PUBLIC LABELS shake SOURCES shake/render_geometry_test.cpp)
target_link_libraries(render_geometry_test PRIVATE eis_shake_render shake_test_support)

eis_add_test(true_lens_test PUBLIC LABELS shake SOURCES shake/true_lens_test.cpp)
target_link_libraries(true_lens_test PRIVATE eis_shake_render shake_test_support)

# eis-render's recorded conditions: blur, noise, a faint scene, the encoder.
add_executable(render_conditions_test shake/render_conditions_test.cpp)
target_compile_options(render_conditions_test PRIVATE ${EIS_WARNING_FLAGS})
target_link_libraries(render_conditions_test PRIVATE eis_shake_render test_program_run GTest::gtest
                                                     opencv_videoio nlohmann_json::nlohmann_json)
add_dependencies(render_conditions_test eis-render)
add_test(NAME render_conditions
         COMMAND render_conditions_test ${PROJECT_SOURCE_DIR}/../shared/data/gyro $<TARGET_FILE:eis-render>)
set_tests_properties(render_conditions PROPERTIES LABELS shake)
