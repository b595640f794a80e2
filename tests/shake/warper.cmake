# Shake lab: the warper model and the warp dump reader. Public header only,
# plus the lab's own libraries.
eis_add_test(warper_model_test PUBLIC LABELS shake SOURCES shake/warper_model_test.cpp)
target_link_libraries(warper_model_test PRIVATE eis_shake_render eis_shake_warper shake_test_support)
