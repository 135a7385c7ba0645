// What the thread sanitizer is told to leave alone in a program that links the engine's
// UNO libraries. Those libraries are not instrumented: their own synchronisation (atomic
// reference counts, the bridge's reader and writer threads, the thread they start with a
// mutex its starter holds) is invisible to it, so a value they hand between threads looks
// raced. So do the UNO headers' statics that are made once under a double-checked lock
// whose barriers the sanitizer does not see (rtl/instance.hxx, the generated type
// functions), and a mutex of the UNO runtime's that its exit handler lets go.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libuno_cppu.so.3\n"
         "called_from_lib:libuno_sal.so.3\n"
         "called_from_lib:libuno_cppuhelpergcc3.so.3\n"
         "called_from_lib:libgcc3_uno.so\n"
         "called_from_lib:libbinaryurplo.so\n"
         "race:libuno_cppu.so.3\n"
         "race:libuno_sal.so.3\n"
         "race:libuno_cppuhelpergcc3.so.3\n"
         "race:libgcc3_uno.so\n"
         "race:libbinaryurplo.so\n"
         "race:libuno_salhelpergcc3.so.3\n"
         "mutex:libuno_salhelpergcc3.so.3\n"
         "mutex:__run_exit_handlers\n"
         "race:instance.hxx\n"
         "race:cppu_detail_getUnoType\n"
         "race:com::sun::star::uno::Type::getTypeLibType\n";
}
