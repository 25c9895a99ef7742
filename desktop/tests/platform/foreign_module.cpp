// A loadable module that is not the web views module: it has none of its entry point.
extern "C" int corvela_foreign_module_answer() { return 42; }
