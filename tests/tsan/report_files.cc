// A program nobody watches (the keeper, detached; a run whose error output is one line
// for its caller) writes the thread sanitizer's reports into files of the build tree,
// which CI looks at after the tests: QJBCONV_TSAN_REPORTS is the files' prefix.
extern "C" const char* __tsan_default_options() {
  return "log_path=" QJBCONV_TSAN_REPORTS;
}
