// Linked into every program and test of a sanitized build (KELMORA_SANITIZE): the
// sanitizers' defaults, so that any finding stops the program that made it and fails
// whatever ran it, with ctest, scripts/test.sh or by hand. Exit status 86 is none of the
// programs' own (0 done, 1 stopped, 2 wrong usage), so a test that expects one of those
// cannot pass over a finding. ASAN_OPTIONS and UBSAN_OPTIONS still add to these.
extern "C" const char* __asan_default_options() {
  return "halt_on_error=1:detect_leaks=1:check_initialization_order=1:exitcode=86";
}
extern "C" const char* __ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1:exitcode=86";
}
