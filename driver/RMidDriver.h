// SPDX-License-Identifier: Apache-2.0
// The vendor driver library RMidDriver, as the plug-in calls it: the nine
// operations it imports and the two functions the driver calls back. The
// simulated card (sim/, docs/simulator.md) implements the same declarations.
//
// Call order, as the plug-in makes it: RMidInstallDriver, RMidCreateDevice,
// then per set-up RMidAddParamAs* into a fresh block, RMidWriteParams,
// RMidSetADCardFetchDataCallback; then RMidStopADCard and RMidStartADCard for
// each start, RMidStopADCard for each stop.
//
// Threads: the driver calls the log function and the data function on threads
// of its own, possibly several at once. Whether a data function still runs
// after RMidStopADCard has returned is the driver's matter; the plug-in makes
// sure that none reaches a card object after its end.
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

// Size of the caller's parameter block, zero-filled by the caller before the
// first RMidAddParamAs* call; the block needs no other preparation.
enum { RMID_PARAM_BLOCK_SIZE = 2048 };

// A message of the driver: level (0 information, 1 warning, 2 refusal, as the
// simulated card uses them) and a NUL-terminated text, valid during the call.
typedef void (*RMidLogFunc)(int level, const char* text);

// One block of acquired data.
// \param device the handle the function was registered for
// \param tag    the tag given at registration
// \param block  the block's number in the acquisition
// \param data   the block's bytes, valid only during the call
// \param size   the number of bytes at data, at most the registered block size
typedef void (*RMidFetchDataFunc)(void* device, int tag, int block, const unsigned char* data, int size);

// Connects to the driver's service and installs the log function. The plug-in
// gives "127.0.0.1", port 9090 and timeout 1000 (milliseconds) on every
// OpenCard.
// \return 0 when installed, nonzero when refused (the log says why)
RMIDDRIVER_API int RMidInstallDriver(const char* address, int port, int timeout, RMidLogFunc log);

// Opens the card of the given type (the plug-in gives 0x7029) at index 0 and
// returns its handle, which every later device call takes.
// \return the device handle, or null when there is no such card
RMIDDRIVER_API void* RMidCreateDevice(int type, int index);

// Append one named value (NUL-terminated key and, for strings, value) to the
// caller's block; entries accumulate in call order.
// \return 0 when appended; nonzero when refused (for example a key that is
//         empty or too long, or an entry that does not fit). A refused entry
//         makes RMidWriteParams reject the block, so the plug-in ignores these
//         results and reports the write's answer.
RMIDDRIVER_API int RMidAddParamAsInt(void* block, const char* key, int value);
RMIDDRIVER_API int RMidAddParamAsDouble(void* block, const char* key, double value);
RMIDDRIVER_API int RMidAddParamAsString(void* block, const char* key, const char* value);

// Applies the whole block to the device; the settings take effect at the next
// start.
// \return true when accepted; false when refused, the settings accepted before
//         staying in force
RMIDDRIVER_API bool RMidWriteParams(void* device, const void* block);

// Registers the function that receives acquired data, for the next start.
// \param tag          passed back to the function as its second argument (the plug-in gives 0)
// \param fetch        the data function; null registers none (the driver then
//                     records to its own file)
// \param bufferCount  how many blocks the driver may hold for a host that
//                     falls behind (the plug-in gives 20)
// \param blockBytes   the largest block, in bytes (the plug-in gives 0xC00000,
//                     12 MiB)
// \return 0 when registered, nonzero when refused; the plug-in ignores it
RMIDDRIVER_API int RMidSetADCardFetchDataCallback(void* device, int tag, RMidFetchDataFunc fetch,
                                                  int bufferCount, int blockBytes);

// Starts an acquisition with the accepted settings.
// \param flag 0 when the host streams (a data callback is stored), 1 when it
//             has none and the driver records to its file; the capture mode
//             of the settings decides what the card does
// \return true when acquiring
RMIDDRIVER_API bool RMidStartADCard(void* device, int flag);

// Stops the acquisition. The plug-in also calls it when nothing runs (before
// every start and when a card object ends), which the driver accepts.
// \return true when stopped (also when nothing ran)
RMIDDRIVER_API bool RMidStopADCard(void* device);

#ifdef __cplusplus
}
#endif

#endif
