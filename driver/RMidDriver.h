// The vendor driver library RMidDriver, as the adapter calls it.
#ifndef RMIDDRIVER_H
#define RMIDDRIVER_H

#if defined(_WIN32)
#if defined(RMIDDRIVER_BUILDING)
#define RMIDDRIVER_API __declspec(dllexport)
#else
#define RMIDDRIVER_API __declspec(dllimport)
#endif
#else
#define RMIDDRIVER_API __attribute__((visibility("default")))
#endif

#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Size of the caller's zero-filled parameter block.
enum { RMID_PARAM_BLOCK_SIZE = 2048 };

// Driver messages: a level and a NUL-terminated text.
typedef void (*RMidLogFunc)(int level, const char* text);
// Acquired data: device, registration tag, block number, bytes, byte count.
typedef void (*RMidFetchDataFunc)(void* device, int tag, int a, const unsigned char* data, int b);

RMIDDRIVER_API int RMidInstallDriver(const char* address, int port, int timeout, RMidLogFunc log);
RMIDDRIVER_API void* RMidCreateDevice(int type, int index);
RMIDDRIVER_API int RMidAddParamAsInt(void* block, const char* key, int value);
RMIDDRIVER_API int RMidAddParamAsDouble(void* block, const char* key, double value);
RMIDDRIVER_API int RMidAddParamAsString(void* block, const char* key, const char* value);
RMIDDRIVER_API bool RMidWriteParams(void* device, const void* block);
RMIDDRIVER_API int RMidSetADCardFetchDataCallback(void* device, int tag, RMidFetchDataFunc fn, int count,
                                                  int size);
RMIDDRIVER_API bool RMidStartADCard(void* device, int flag);
RMIDDRIVER_API bool RMidStopADCard(void* device);

#ifdef __cplusplus
}
#endif

#endif
