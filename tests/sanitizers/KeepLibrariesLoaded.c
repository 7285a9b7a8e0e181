/* Preloaded into the ASan runs of programs that draw through Qt's xcb
 * platform (see KORVANE_ASAN_KEEP_LIBRARIES in cmake/Korvane.cmake): an
 * OpenGL library unloaded at exit leaves the blocks its globals held
 * without a module to name, and LeakSanitizer reports them as leaks. With
 * this dlclose every library stays loaded to the end, so its globals stay
 * reachable. No code of ours lives in a library that is unloaded. */
int dlclose(void* handle) {
  (void)handle;
  return 0;
}
