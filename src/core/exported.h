// The mark of a name the host or an outside caller looks up in the library.
#pragma once

#ifdef _WIN32
#define VORLANE_EXPORTED __declspec(dllexport)
#else
#define VORLANE_EXPORTED __attribute__((visibility("default")))
#endif
