# Tests of the text and scale helpers (shared_text on the platform's graphics).
kelvo_add_test(shared_text_test ${CMAKE_CURRENT_LIST_DIR}/text_helpers_test.cpp)
target_link_libraries(shared_text_test PRIVATE shared_text platform_gui platform_core)
