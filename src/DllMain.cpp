// SPDX-License-Identifier: Apache-2.0
// Windows load and unload hook: the library needs no set-up or tear-down.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD /*reason*/, LPVOID /*reserved*/) { return TRUE; }
