# Shake lab metrics: motion, wobble, stability score, crop and distortion on
# synthetic clips of known motion (tests/shake/shake_fixture.h).
add_library(shake_fixture STATIC shake/shake_fixture.cpp)
target_include_directories(shake_fixture PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/shake)
target_compile_options(shake_fixture PRIVATE ${EIS_WARNING_FLAGS})
target_link_libraries(shake_fixture PUBLIC eis_shake_metrics GTest::gtest)

eis_add_test(shake_metrics_test PUBLIC LABELS shake SOURCES shake/metrics_test.cpp)
target_link_libraries(shake_metrics_test PRIVATE eis_shake_metrics shake_fixture)

# The floor: least motion of any window inside the picture, against an
# exhaustive search.
eis_add_test(motion_floor_test PUBLIC LABELS shake SOURCES shake/motion_floor_test.cpp)
target_link_libraries(motion_floor_test PRIVATE eis_shake_metrics)
