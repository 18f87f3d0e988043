// Sanitizer settings built into the test programs of sanitizer builds, so that every
// way of running them (ctest, by hand, in a debugger) behaves the same.
//
// The suppressions cover system libraries that were not built with the sanitizers and
// keep memory for the life of the process, and the camera emulator the camera tests
// preload into the program: it is built without ThreadSanitizer on purpose (it runs
// inside the program's calls), so the allocations, frees and locks it makes itself are
// left out; the program's own threads, buffers and locks stay fully checked.

extern "C" {

const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";  // D-Bus connection state opened by SDL's video start-up
}

const char* __tsan_default_suppressions() { return "called_from_lib:libv4l2emu.so\n"; }

const char* __tsan_default_options() { return "halt_on_error=1:second_deadlock_stack=1"; }
const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

}  // extern "C"
