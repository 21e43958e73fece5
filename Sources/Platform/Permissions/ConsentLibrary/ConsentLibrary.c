// The simulated Mac's consent library: the privacy-consent preflight, answering from the
// privacy database kept on the same simulated disk. It finds that disk from where it was
// loaded: the library lives at <disk>/System/Library/PrivateFrameworks/TCC.framework/Versions/A/TCC
// and the database at <disk>/Library/Application Support/com.apple.TCC/grants.txt.
//
// TCCAccessPreflight(service, options): 0 granted, 1 denied, 2 not decided. The service is
// the database's service name with the "kTCCService" prefix; options are ignored.
//
// Built with CONSENT_NO_PREFLIGHT the library exports no preflight; with CONSENT_FIXED_ANSWER
// it answers that value whatever the database says (both only for tests).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

#if !defined(CONSENT_NO_PREFLIGHT) && !defined(CONSENT_FIXED_ANSWER)
static const char kLibrarySuffix[] = "/System/Library/PrivateFrameworks/TCC.framework/Versions/A/TCC";
static const char kDatabase[] = "/Library/Application Support/com.apple.TCC/grants.txt";
static const char kPrefix[] = "kTCCService";
#endif

EXPORT int TCCConsentLibraryVersion(void) { return 1; }

#ifndef CONSENT_NO_PREFLIGHT
EXPORT int TCCAccessPreflight(const char* service, const void* options) {
    (void)options;
#ifdef CONSENT_FIXED_ANSWER
    (void)service;
    return CONSENT_FIXED_ANSWER;
#else
    if (!service || strncmp(service, kPrefix, sizeof kPrefix - 1) != 0) return 2;
    const char* name = service + sizeof kPrefix - 1;

    Dl_info info;
    if (!dladdr((const void*)&TCCConsentLibraryVersion, &info) || !info.dli_fname) return 2;
    char path[4096];
    size_t length = strlen(info.dli_fname);
    const size_t suffix = sizeof kLibrarySuffix - 1;
    if (length < suffix || strcmp(info.dli_fname + length - suffix, kLibrarySuffix) != 0) return 2;
    length -= suffix;
    if (length + sizeof kDatabase > sizeof path) return 2;
    memcpy(path, info.dli_fname, length);
    memcpy(path + length, kDatabase, sizeof kDatabase);

    FILE* file = fopen(path, "r");
    if (!file) return 2;
    int answer = 2;
    char line[256];
    const size_t nameLength = strlen(name);
    while (fgets(line, sizeof line, file)) {
        if (strncmp(line, name, nameLength) != 0 || line[nameLength] != ' ') continue;
        const char* value = line + nameLength + 1;
        if (strncmp(value, "granted", 7) == 0) answer = 0;
        else if (strncmp(value, "denied", 6) == 0 || strncmp(value, "restricted", 10) == 0) answer = 1;
    }
    fclose(file);
    return answer;
#endif
}
#endif
