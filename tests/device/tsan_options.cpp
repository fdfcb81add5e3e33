// Under ThreadSanitizer: Qt is not instrumented, so the synchronisation inside it (a thread's
// finish handshake, the queue of posted events) is invisible while the interceptors it calls
// (pthread_cond_*, operator new) are still seen. This asks ThreadSanitizer not to take those
// calls from uninstrumented libraries into account. Every access made by our own code, the
// streaming thread's included, is still checked; nothing is suppressed.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_options()
{
    return "ignore_noninstrumented_modules=1";
}
#endif
