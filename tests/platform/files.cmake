# Files replaced whole, and left alone when they already hold what would be written.
brinkmoor_add_test(NAME platform_files_test SOURCES files_test.cpp LIBS platform)
