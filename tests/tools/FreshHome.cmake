# cmake -DHOME=DIR -P FreshHome.cmake: an empty home folder with the
# Documents folder the window layer keeps its per-user settings in.
file(REMOVE_RECURSE "${HOME}")
file(MAKE_DIRECTORY "${HOME}/Documents")
