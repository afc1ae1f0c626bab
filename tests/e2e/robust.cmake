# Other local users against the real programs (root tests, playing `nobody`).
kelvo_add_test(second_user_test second_user_test.cpp)
add_dependencies(second_user_test kelvomon devicectl todayhost)
