// The library holds the archives named in CMakeLists.txt, whole; a shared
// library needs one source of its own.
