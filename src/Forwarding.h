// SPDX-License-Identifier: Apache-2.0
// The forwarding of acquired data: the data function that SetPara registers
// with the driver, which hands each block to the published card object's
// callback.
//
// Invariants: a forward is one indirect call on the driver's thread, with no
// lock, copy or allocation; it counts itself in flight before it looks for the
// published object, so that unpublishing waits for it (Instance.h); it calls
// nothing when no object is published, its acquisition is not forwarded
// (Instance.h) or it has no callback. The three data values reach the host
// unchanged.
//
// The hosts' callbacks that take these blocks (tool/BlockSink.h, soapy/RxStream.h) reach their one
// receiver through a static pointer each, as this reaches the published object; the plug-in shares no
// code with its hosts, and this one's in-flight count is the plug-in's alone.
#ifndef VORNCARDER_FORWARDING_H
#define VORNCARDER_FORWARDING_H

namespace vorn {

// The data function handed to the driver: passes block number, bytes and byte
// count to the callback of the published instance, on the driver's thread.
void OnFetchData(void* device, int tag, int block, const unsigned char* data, int size);

}  // namespace vorn

#endif
