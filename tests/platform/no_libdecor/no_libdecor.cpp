// A library named as libdecor that has none of its functions: put first on
// the library path, it makes the program's libdecor unusable, as on a
// machine without libdecor.
extern "C" int velmoran_not_libdecor() { return 0; }
