/* Preloaded into every process of `scripts/test.sh --sanitize`. Built by GCC,
 * UndefinedBehaviorSanitizer's runtime is a library apart from AddressSanitizer's
 * and, loaded beside it, never takes the log_path of UBSAN_OPTIONS: its reports
 * would go only to standard error, which no one may read for a program a test
 * started. This gives it that path. Where the runtime is not loaded it does nothing. */
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

__attribute__((constructor)) static void setReportPath(void)
{
    static char path[4096];
    const char* options = getenv("UBSAN_OPTIONS");
    const char* found = options ? strstr(options, "log_path=") : NULL;
    void* runtime = dlopen("libubsan.so.1", RTLD_NOLOAD | RTLD_LAZY);
    if (!found || !runtime)
        return;
    found += strlen("log_path=");
    const size_t length = strcspn(found, ":");
    if (length == 0 || length >= sizeof path)
        return;
    memcpy(path, found, length);
    path[length] = '\0';
    void (*set)(const char*) = (void (*)(const char*))dlsym(runtime, "__sanitizer_set_report_path");
    if (set)
        set(path);
}
