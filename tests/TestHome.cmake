# cmake -D home=<folder> -P TestHome.cmake: makes <folder> afresh as the home
# of one test program (see tessaro_give_tests_a_home in CMakeLists.txt):
# HOME, the XDG base folders and a runtime folder of mode 0700, which is the
# only mode Qt accepts for it.
file(REMOVE_RECURSE "${home}")
foreach(folder home config data cache state runtime)
  file(MAKE_DIRECTORY "${home}/${folder}")
endforeach()
file(CHMOD "${home}/runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
