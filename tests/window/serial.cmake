# Read by CTest after the discovered tests: tests that time a user's clicks against the window manager, which a loaded
# machine stretches into other gestures, run alone.
set_tests_properties(WindowTest.TheUserMovesResizesAndMaximisesAFramelessWindow PROPERTIES RUN_SERIAL TRUE)
